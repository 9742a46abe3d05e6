// The window from the keyboard alone, with keys pressed through the X server: the tab
// order and the mnemonics of the buttons and boxes. (F1 and Escape on the About box:
// test_app.cpp, where a window manager gives the box the keyboard.)
#include "window_fixture.h"

#include <utility>
#include <vector>

namespace {

// A shown window on a transmitter whose firmware enables every control.
class KeyboardTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        Open();
        tavrin_emu::TransmitterConfig config = Firmware(1, 0);
        config.preset[0] = 9870;
        config.preset[1] = 10420;
        PlugAndValidate(config);
        frame->Show();
        frame->Raise();
        ASSERT_TRUE(gui::WaitFor([&] { return frame->IsShownOnScreen() && frame->IsActive(); }));
    }

    wxWindow* FrequencyText() const
    {
        for (wxWindow* child : Frequency()->GetChildren())
            if (dynamic_cast<wxTextCtrl*>(child))
                return child;
        return nullptr;
    }
    static wxString NameOf(const wxWindow* w)
    {
        if (!w)
            return "(nothing)";
        return w->GetLabel().empty() ? w->GetName() : w->GetLabel();
    }
};

TEST_F(KeyboardTest, TabVisitsTheControlsInReadingOrderFromTheFrequency)
{
    const std::vector<wxWindow*> order = {
        FrequencyText(),
        frame->FindWindow(ID_TX_OFF),
        frame->FindWindow(ID_PRESET1),
        frame->FindWindow(ID_PRESET2),
        frame->FindWindow(ID_POWER_SCAN_START),
        frame->FindWindow(ID_POWER_SCAN_REPORT),
        RdsText(),
        frame->FindWindow(ID_RDS_SEND),
        MainFramePeek::WinampTitle(*frame),
        MainFramePeek::WrapWords(*frame),
        frame->FindWindow(ID_ABOUT),
        frame->FindWindow(ID_QUIT),
    };
    // A validated transmitter puts the keyboard on the frequency.
    ASSERT_TRUE(gui::WaitFor([&] { return wxWindow::FindFocus() == order[0]; }))
        << NameOf(wxWindow::FindFocus());

    for (size_t i = 1; i <= order.size(); ++i) {
        wxWindow* expected = order[i % order.size()];  // from Quit back to the frequency
        ASSERT_TRUE(gui::SimulateKey(WXK_TAB));
        EXPECT_TRUE(gui::WaitFor([&] { return wxWindow::FindFocus() == expected; }, 2000))
            << "Tab " << i << ": on " << NameOf(wxWindow::FindFocus()) << ", expected "
            << NameOf(expected);
    }
    for (size_t i = order.size(); i > 0; --i) {
        wxWindow* expected = order[i - 1];
        ASSERT_TRUE(gui::SimulateKey(WXK_TAB, wxMOD_SHIFT));
        EXPECT_TRUE(gui::WaitFor([&] { return wxWindow::FindFocus() == expected; }, 2000))
            << "Shift+Tab to " << NameOf(expected) << ": on " << NameOf(wxWindow::FindFocus());
    }
}

// Alt and the underlined letter act on the control, wherever the focus is: every
// mnemonic from the two entries, which take typed characters (the frequency entry's
// filter once swallowed them), and from each other control the mnemonic of another.
// The clicks are caught at the frame, so that About, Quit and the power scan do not run.
TEST_F(KeyboardTest, EveryMnemonicReachesItsControlFromEveryControl)
{
    std::vector<int> reached;
    const auto record = [&](wxCommandEvent& event) { reached.push_back(event.GetId()); };
    frame->Bind(wxEVT_BUTTON, record);
    frame->Bind(wxEVT_CHECKBOX, record);
    const int title = MainFramePeek::WinampTitle(*frame)->GetId();
    const int wrap = MainFramePeek::WrapWords(*frame)->GetId();

    const std::pair<char, int> mnemonics[] = {
        {'o', ID_TX_OFF},
        {'1', ID_PRESET1},
        {'2', ID_PRESET2},
        {'s', ID_POWER_SCAN_START},
        {'r', ID_POWER_SCAN_REPORT},
        {'n', ID_RDS_SEND},
        {'t', title},
        {'w', wrap},
        {'a', ID_ABOUT},
        {'q', ID_QUIT},
    };
    const auto press = [&](wxWindow* from, char key, int id) {
        SCOPED_TRACE(std::string("Alt+") + key + " from " + NameOf(from).utf8_string());
        ASSERT_TRUE(gui::FocusAndWait(from));
        const wxString frequency = ShownFrequency();
        reached.clear();
        ASSERT_TRUE(gui::SimulateKey(key, wxMOD_ALT));
        gui::WaitFor([&] { return !reached.empty(); }, 2000);
        ASSERT_EQ(reached.size(), 1u);
        EXPECT_EQ(reached[0], id) << NameOf(frame->FindWindow(reached[0]));
        EXPECT_EQ(ShownFrequency(), frequency) << "the key was typed into the entry";
    };
    for (wxWindow* entry : {FrequencyText(), static_cast<wxWindow*>(RdsText())})
        for (const auto& [key, id] : mnemonics)
            press(entry, key, id);
    const std::vector<wxWindow*> others = {
        frame->FindWindow(ID_TX_OFF),
        frame->FindWindow(ID_PRESET1),
        frame->FindWindow(ID_PRESET2),
        frame->FindWindow(ID_POWER_SCAN_START),
        frame->FindWindow(ID_POWER_SCAN_REPORT),
        frame->FindWindow(ID_RDS_SEND),
        MainFramePeek::WinampTitle(*frame),
        MainFramePeek::WrapWords(*frame),
        frame->FindWindow(ID_ABOUT),
        frame->FindWindow(ID_QUIT),
    };
    for (size_t i = 0; i < others.size(); ++i) {
        const auto& [key, id] = mnemonics[(i + 1) % WXSIZEOF(mnemonics)];
        press(others[i], key, id);
    }

    // A letter alone is typed into the entry, not taken as a mnemonic.
    reached.clear();
    ASSERT_TRUE(gui::FocusAndWait(RdsText()));
    RdsText()->ChangeValue("");
    ASSERT_TRUE(gui::SimulateKey('s'));
    EXPECT_TRUE(reached.empty());
    EXPECT_EQ(RdsText()->GetValue(), "s");
}

}  // namespace
