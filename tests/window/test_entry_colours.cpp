// The pending (yellow) and sent (white) states of the frequency and RDS entries, read
// off the screen: the text must stand out from its background in either theme. ctest
// runs these once with the default theme and once with GTK_THEME=Adwaita:dark.
#include "window_fixture.h"

#include <cmath>
#include <map>

namespace {

double Luminance(unsigned char r, unsigned char g, unsigned char b)
{
    const auto linear = [](unsigned char c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The contrast of the text against the background: the background is the commonest
// colour, the text the pixel that differs most from it.
double TextContrast(const wxImage& image)
{
    std::map<unsigned long, int> counts;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            ++counts[(image.GetRed(x, y) << 16) | (image.GetGreen(x, y) << 8) | image.GetBlue(x, y)];
    unsigned long background = 0;
    int most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            most = n;
            background = colour;
        }
    const double lb = Luminance(background >> 16, (background >> 8) & 0xFF, background & 0xFF);
    double best = 1.0;
    for (const auto& entry : counts) {
        const unsigned long colour = entry.first;
        const double l = Luminance(colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF);
        best = std::max(best, (std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05));
    }
    return best;
}

class EntryColoursTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        Open();
        frame->Move(0, 0);
        frame->Show();
        ASSERT_TRUE(gui::WaitFor([&] { return frame->IsShownOnScreen(); }));
        tx = &PlugAndValidate();
        MainFramePeek::WinampTitle(*frame)->SetValue(false);
    }
    // What the screen shows inside the entry's border.
    double Contrast(wxWindow* entry)
    {
        entry->Refresh();
        entry->Update();
        gui::WaitFor([] { return false; }, 300);
        wxRect rect(entry->GetScreenPosition(), entry->GetSize());
        rect.Deflate(4);
        const wxImage shot = gui::CaptureScreen(rect);
        EXPECT_TRUE(shot.IsOk());
        return shot.IsOk() ? TextContrast(shot) : 0.0;
    }
    wxWindow* FrequencyText() const
    {
        for (wxWindow* child : Frequency()->GetChildren())
            if (dynamic_cast<wxTextCtrl*>(child))
                return child;
        return nullptr;
    }
    tavrin_emu::TransmitterModel* tx = nullptr;
};

TEST_F(EntryColoursTest, PendingAndSentTextIsReadable)
{
    Frequency()->SetValue(99.95);
    Frequency()->DoSendEvent();
    ASSERT_TRUE(IsYellow(Frequency()));
    EXPECT_GE(Contrast(FrequencyText()), 4.5) << "frequency, pending";
    ASSERT_TRUE(gui::WaitFor([&] { return tx->freq() == 9995; }, 2500));
    ASSERT_TRUE(IsWhite(Frequency()));
    EXPECT_GE(Contrast(FrequencyText()), 4.5) << "frequency, sent";

    RdsText()->SetValue("ON AIR NOW");
    ASSERT_TRUE(IsYellow(RdsText()));
    EXPECT_GE(Contrast(RdsText()), 4.5) << "RDS, pending";
    frame->SendRDS();
    ASSERT_TRUE(IsWhite(RdsText()));
    EXPECT_GE(Contrast(RdsText()), 4.5) << "RDS, sent";
}

} // namespace
