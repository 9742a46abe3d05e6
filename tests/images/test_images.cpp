// The embedded window icon and logo: they are the PNG files of app/images byte for
// byte, and wxWidgets decodes them from memory to RGBA pictures of the right size.
#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "images.h"

namespace {

struct Picture {
    const char* file;
    const unsigned char* data;
    unsigned int size;
    int width;
    int height;
};

// CTest names each case by its file rather than by the bytes of the record, whose
// pointers differ from build to build.
void PrintTo(const Picture& picture, std::ostream* os)
{
    *os << picture.file;
}

const Picture kPictures[] = {
    {"icon.png", icon_png, icon_png_len, 32, 32},
    {"logo.png", logo_png, logo_png_len, 80, 94},
};

wxImage Decode(const Picture& picture)
{
    wxMemoryInputStream stream(picture.data, picture.size);
    return wxImage(stream, wxBITMAP_TYPE_PNG);
}

class EmbeddedPicture : public testing::TestWithParam<Picture> {};

// A stale or mangled array (a build that missed a changed picture) shows up here.
TEST_P(EmbeddedPicture, HoldsTheBytesOfItsFile)
{
    const Picture& picture = GetParam();
    std::ifstream in(std::string(IMAGES_DIR) + "/" + picture.file, std::ios::binary);
    ASSERT_TRUE(in) << picture.file;
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
    const std::vector<unsigned char> embedded(picture.data, picture.data + picture.size);
    EXPECT_EQ(embedded, file);
}

TEST_P(EmbeddedPicture, DecodesToAnRgbaPictureOfItsSize)
{
    const Picture& picture = GetParam();
    const wxImage image = Decode(picture);
    ASSERT_TRUE(image.IsOk()) << picture.file;
    EXPECT_EQ(image.GetWidth(), picture.width);
    EXPECT_EQ(image.GetHeight(), picture.height);
    ASSERT_TRUE(image.HasAlpha());

    // Something is drawn: the centre is opaque.
    EXPECT_EQ(image.GetAlpha(picture.width / 2, picture.height / 2), wxIMAGE_ALPHA_OPAQUE);
}

INSTANTIATE_TEST_SUITE_P(Images, EmbeddedPicture, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<Picture>& info) {
                             return std::string(info.param.file).substr(0, 4);
                         });

// The logo stands on the panel's own background, whatever the theme's colour.
TEST(Logo, CornersAreTransparent)
{
    const wxImage logo = Decode(kPictures[1]);
    ASSERT_TRUE(logo.IsOk());
    ASSERT_TRUE(logo.HasAlpha());
    const int right = logo.GetWidth() - 1;
    const int bottom = logo.GetHeight() - 1;
    for (const wxPoint corner : {wxPoint(0, 0), wxPoint(right, 0), wxPoint(0, bottom),
                                 wxPoint(right, bottom)})
        EXPECT_EQ(logo.GetAlpha(corner.x, corner.y), wxIMAGE_ALPHA_TRANSPARENT)
            << "at " << corner.x << "," << corner.y;
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // wx's console start is enough for wxImage: no display is opened.
    wxInitializer wx;
    if (!wx.IsOk())
    {
        std::fprintf(stderr, "images_test: wxWidgets failed to start\n");
        return 1;
    }
    wxImage::AddHandler(new wxPNGHandler);
    return RUN_ALL_TESTS();
}
