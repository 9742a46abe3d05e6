// The window of fixed size as the screen shows it: nothing in it offers a resize that
// the window then refuses.
#include "window_fixture.h"

namespace {

using FixedSizeWindowTest = WindowTest;

// A size grip is the toolkit's drawing of ridges in the status line's right corner;
// without one the corner is the line's plain background, however the theme colours it.
TEST_F(FixedSizeWindowTest, TheStatusLineHasNoSizeGrip)
{
    Open();
    frame->Move(0, 0);
    frame->Show();
    // As start-up fixes it.
    frame->SetMinSize(frame->GetSize());
    frame->SetMaxSize(frame->GetSize());
    ASSERT_TRUE(gui::WaitFor([&] { return frame->IsShownOnScreen(); }));
    wxStatusBar* bar = frame->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    bar->SetStatusText("");
    bar->Refresh();
    bar->Update();
    gui::WaitFor([] { return false; }, 300);

    // The square at the right end of the line, where the grip would be.
    const wxSize size = bar->GetClientSize();
    const wxRect corner(bar->ClientToScreen(wxPoint(size.x - size.y, 0)), wxSize(size.y, size.y));
    const wxImage shot = gui::CaptureScreen(corner);
    ASSERT_TRUE(shot.IsOk());
    int marked = 0;
    for (int y = 0; y < shot.GetHeight(); ++y)
        for (int x = 0; x < shot.GetWidth(); ++x)
            marked += shot.GetRed(x, y) != shot.GetRed(0, 0) ||
                      shot.GetGreen(x, y) != shot.GetGreen(0, 0) ||
                      shot.GetBlue(x, y) != shot.GetBlue(0, 0);
    EXPECT_EQ(marked, 0) << "pixels that differ from the corner's background";
}

}  // namespace
