// Ending the window: a signal while a message box is open, Ctrl-Q, and where the
// keyboard starts. The boxes here are real modal boxes with their own event loop.
#include "window_fixture.h"

#include <signal.h>

#include <wx/weakref.h>

namespace {

using tavrin_emu::TransmitterConfig;

class QuitTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        InstallQuitSignals(*static_cast<wxApp*>(wxTheApp));
    }
    void TearDown() override
    {
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            wxTheApp->SetSignalHandler(signal, SIG_DFL);
        WindowTest::TearDown();
    }
    // Raises `signal` once the event loop (a modal box's, here) has run for a while.
    void RaiseLater(int signal)
    {
        raiser.Bind(wxEVT_TIMER, [signal](wxTimerEvent&) { raise(signal); });
        raiser.StartOnce(400);
    }
    wxTimer raiser;
};

// The box goes, then the window, as Quit would: the session is closed, nothing is
// left running, and nothing touches the destroyed window.
TEST_F(QuitTest, ASignalWhileAMessageBoxIsOpenClosesTheBoxThenTheWindow)
{
    struct Case {
        const char* name;
        int signal;
        bool firmwareBox;
    };
    const Case cases[] = {
        {"About, SIGTERM", SIGTERM, false},
        {"About, SIGHUP", SIGHUP, false},
        {"firmware box, SIGINT", SIGINT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        frame->Show();
        wxWeakRef<MainFrame> alive(frame);
        RaiseLater(c.signal);
        if (c.firmwareBox) {
            TransmitterConfig broken = Idle();
            broken.has_versions_report = false;
            Plug(broken);
            frame->CheckDevice();
            frame->CheckDevice();
        } else {
            PlugAndValidate();
            Click(ID_ABOUT);
        }
        ASSERT_TRUE(gui::WaitFor([&] { return !alive; }, 3000));
        frame = nullptr;
        EXPECT_FALSE(bus.is_open(0));
        EXPECT_EQ(wxTopLevelWindows.GetCount(), 1u);  // the tests' own hidden frame
        bus.unplug_all();
    }
}

TEST_F(QuitTest, CtrlQQuitsAndTheKeyboardStartsInTheFrequencyEntry)
{
    Open();
    frame->Show();
    ASSERT_TRUE(gui::WaitFor([&] { return frame->IsShownOnScreen(); }));
    PlugAndValidate();
    // Once the window is the active one: a window in the background gets the focus when
    // the user comes to it.
    frame->Raise();
    ASSERT_TRUE(gui::WaitFor([&] {
        wxWindow* focus = wxWindow::FindFocus();
        return focus && focus->GetParent() == Frequency();
    })) << "the keyboard is not in the frequency entry";

    wxWeakRef<MainFrame> alive(frame);
    ASSERT_TRUE(gui::SimulateKey('Q', wxMOD_CONTROL));
    ASSERT_TRUE(gui::WaitFor([&] { return !alive; }, 3000));
    frame = nullptr;
    EXPECT_FALSE(bus.is_open(0));
}

} // namespace
