// The keyboard focus stays where the user put it: a transmitter that becomes ready while
// the user works in another window neither takes the focus nor brings the window forward;
// the frequency gets the keyboard when the user comes back to the window.
#include "window_fixture.h"

namespace {

class FocusTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        Open();
        frame->Show();
        frame->Raise();
        ASSERT_TRUE(gui::WaitFor([&] { return frame->IsShownOnScreen() && frame->IsActive(); }));
        // Another program's window, where the user types.
        other =
            new wxFrame(nullptr, wxID_ANY, "Another program", wxPoint(500, 0), wxSize(300, 100));
        otherEntry = new wxTextCtrl(other, wxID_ANY);
        other->Show();
        other->Raise();
        ASSERT_TRUE(gui::WaitFor([&] { return other->IsActive(); }));
        ASSERT_TRUE(gui::FocusAndWait(otherEntry));
    }
    void TearDown() override
    {
        if (other)
            other->Destroy();
        WindowTest::TearDown();
    }
    wxWindow* FrequencyText() const
    {
        for (wxWindow* child : Frequency()->GetChildren())
            if (dynamic_cast<wxTextCtrl*>(child))
                return child;
        return nullptr;
    }

    wxFrame* other = nullptr;
    wxTextCtrl* otherEntry = nullptr;
};

TEST_F(FocusTest, APlugInWhileAnotherWindowIsActiveLeavesTheFocusThere)
{
    PlugAndValidate();
    // Long enough for the window manager to pass the focus on, had it been asked to.
    EXPECT_FALSE(gui::WaitFor([&] { return frame->IsActive() || !other->IsActive(); }, 1000));
    EXPECT_EQ(wxWindow::FindFocus(), otherEntry);

    // The user comes back: the keyboard is on the frequency.
    frame->Raise();
    ASSERT_TRUE(gui::WaitFor([&] { return frame->IsActive(); }));
    EXPECT_TRUE(gui::WaitFor([&] { return wxWindow::FindFocus() == FrequencyText(); }));
}

}  // namespace
