// The embedded window icon and logo: they are the PNG files of app/images byte for
// byte, and wxWidgets decodes them from memory to RGBA pictures of the right size.
#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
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
    {"icon_2x.png", icon_2x_png, icon_2x_png_len, 64, 64},
    {"logo_2x.png", logo_2x_png, logo_2x_png_len, 160, 188},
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
                             const std::string file = info.param.file;
                             return file.substr(0, file.find('.'));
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

// The form for scale 2 is the same picture drawn larger: brought down to the size of the
// plain form, it matches that form but for the finer edges.
TEST(ScaleTwoPicture, IsThePlainPictureDrawnTwiceAsLarge)
{
    const std::pair<int, int> pairs[] = {{0, 2}, {1, 3}};
    for (const auto& [plain, twice] : pairs) {
        SCOPED_TRACE(kPictures[twice].file);
        const wxImage small = Decode(kPictures[plain]);
        const wxImage large = Decode(kPictures[twice]);
        ASSERT_TRUE(small.IsOk() && large.IsOk());
        ASSERT_EQ(large.GetWidth(), 2 * small.GetWidth());
        ASSERT_EQ(large.GetHeight(), 2 * small.GetHeight());
        const wxImage down =
            large.Scale(small.GetWidth(), small.GetHeight(), wxIMAGE_QUALITY_BOX_AVERAGE);
        long difference = 0;
        for (int y = 0; y < small.GetHeight(); ++y)
            for (int x = 0; x < small.GetWidth(); ++x)
                difference += std::abs(down.GetRed(x, y) - small.GetRed(x, y)) +
                              std::abs(down.GetGreen(x, y) - small.GetGreen(x, y)) +
                              std::abs(down.GetBlue(x, y) - small.GetBlue(x, y)) +
                              std::abs(down.GetAlpha(x, y) - small.GetAlpha(x, y));
        const double perChannel = double(difference) / (4.0 * small.GetWidth() * small.GetHeight());
        EXPECT_LT(perChannel, 12.0) << "mean difference per channel";
    }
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
