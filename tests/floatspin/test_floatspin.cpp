// Tests of FloatSpinCtrl: the value path, snapping, digits and format, keys and
// clicks through the input simulator, Enter and focus, the update event, size,
// and the destruction order of the control and its parts.
#include "floatspin.h"
#include "floatspin_text.h"
#include "gui_test.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/tooltip.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace {

// Exercises a numeric entry control by building it in a shared test frame and comparing three
// things after each action: the number it holds, the text it shows and the update events that
// reach its parent. Actions come as direct calls, as events made by hand, or as simulated keys and
// clicks, and the simulated ones need the frame shown and the text focused first. Tables of cases
// feed the parameterised tests, while the fixture supplies a control set up for a range of 87.5 to
// 108 and a counter on its parent panel. The last tests call the text reader directly, without a
// window, once under a changed process locale.
const int kFrequencyId = 6004;

wxTextCtrl* TextPart(FloatSpinCtrl* ctrl)
{
    // The lookup goes by window name because both parts carry the same identifier as the control
    // itself, so an identifier would not tell them apart. The cast gives null when the part is
    // gone or has another class.
    return wxDynamicCast(ctrl->FindWindow("text"), wxTextCtrl);
}

wxSpinButton* ArrowPart(FloatSpinCtrl* ctrl)
{
    // This is the name wxSpinButton takes when it is created without one of its own, so the lookup
    // depends on the control leaving that default in place.
    return wxDynamicCast(ctrl->FindWindow("wxSpinButton"), wxSpinButton);
}

// Where to click for a step: GTK draws the arrow part as "-" and "+" side by
// side, other toolkits as up above down.
wxPoint ArrowPoint(wxSpinButton* arrows, bool up)
{
    // The points lie at a quarter and three quarters of the longer side, clear of the border
    // between the halves. A part of 60 by 30 is clicked at (45, 15) for up and (15, 15) for down;
    // one of 20 by 40 at (10, 10) and (10, 30).
    const wxSize size = arrows->GetClientSize();
    if (size.x > size.y)
        return wxPoint(up ? size.x * 3 / 4 : size.x / 4, size.y / 2);
    return wxPoint(size.x / 2, up ? size.y / 4 : size.y * 3 / 4);
}

// A character event as the text part hands it on, for the cases where no real
// key is needed.
wxKeyEvent CharEvent(int keycode)
{
    // No modifier is set, so a step made with this event has the plain size of one increment.
    wxKeyEvent event(wxEVT_CHAR);
    event.m_keyCode = keycode;
    return event;
}

// Names a case of a table after its name field.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    // The name becomes part of the test's name, so within one table it must be unique and made of
    // letters, digits and underscores.
    return info.param.name;
}

// The arrow part's notification, as the toolkit sends it up to the control.
void SendArrow(FloatSpinCtrl* ctrl, bool up)
{
    // ProcessEvent runs the handlers before it returns, so a caller can check value and event
    // count at once, with no waiting as after a simulated click.
    wxSpinButton* arrows = ArrowPart(ctrl);
    wxSpinEvent event(up ? wxEVT_SCROLL_LINEUP : wxEVT_SCROLL_LINEDOWN, arrows->GetId());
    event.SetEventObject(arrows);
    arrows->GetEventHandler()->ProcessEvent(event);
}

// The main window's frequency entry: created with the defaults of Create, then
// given its range, increment and format.
class FloatSpinTest : public testing::Test
{
protected:
    // The order matters: the range comes before the value because 98.5 must lie within it, and the
    // format comes before the value so that the text starts as "98.50". The default value stays at
    // the 0.0 given to the constructor, below the range, and the Escape test relies on that.
    void SetUp() override
    {
        // Windows belong to their wx parent, so the fixture keeps plain pointers and deletes
        // nothing itself.
        m_panel = new wxPanel(gui::TestFrame());
        m_ctrl = new FloatSpinCtrl(m_panel, kFrequencyId, wxEmptyString, wxDefaultPosition,
                                   wxSize(95, -1), 0, 0.0, 100.0, 0.0, 1.0, -1);
        m_ctrl->SetRange(87.5, 108.0);
        m_ctrl->SetIncrement(0.05);
        m_ctrl->SetFormat("%.2lf");
        m_ctrl->SetValue(98.5);
        m_text = TextPart(m_ctrl);
        // The counter listens on the panel, so it sees the events as a parent window would. It is
        // made last and starts from zero after the setup.
        m_updates = std::make_unique<gui::EventCounter>(m_panel, wxEVT_SPINCTRL);
    }

    // Shows the frame with the control laid out and the focus in its text part.
    void ShowForInput()
    {
        // The size event lays the control out before the frame is shown, and focus comes last
        // because simulated keys go to the focused window. The function returns void because the
        // ASSERT macros need that.
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(m_ctrl, 0, wxALL, 5);
        m_panel->SetSizer(sizer);
        gui::TestFrame()->SendSizeEvent();
        ASSERT_TRUE(gui::ShowTestFrame());
        ASSERT_TRUE(gui::FocusAndWait(m_text));
    }

    // The text as if typed, but without going through the keyboard.
    void Edit(const wxString& text)
    {
        // ChangeValue replaces the text without a text event and leaves it marked as unmodified.
        // MarkDirty then sets the flag that real typing would set, which is how a user's edit
        // differs from text the control wrote itself.
        m_text->ChangeValue(text);
        m_text->MarkDirty();
    }

    wxPanel* m_panel = nullptr;
    FloatSpinCtrl* m_ctrl = nullptr;
    wxTextCtrl* m_text = nullptr;
    std::unique_ptr<gui::EventCounter> m_updates;
};

// ---------------------------------------------------------------------------
// Creation

TEST(FloatSpinCreate, DefaultDigitsShowGeneralFormat)
{
    auto* ctrl = new FloatSpinCtrl(gui::TestFrame(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, 0, 0.0, 200.0, 87.5);
    // With no digits given, the general format drops trailing zeros, so 87.5 shows as "87.5" and
    // 100.0 as "100".
    EXPECT_EQ("%lg", ctrl->GetFormat());
    EXPECT_EQ("87.5", TextPart(ctrl)->GetValue());
    ctrl->SetValue(100.0);
    EXPECT_EQ("100", TextPart(ctrl)->GetValue());
}

// The text argument wins for the display while the number is kept apart from it: "hello" cannot be
// read as a number, yet the value is the initial 42.
TEST(FloatSpinCreate, GivenTextIsShownWhileValueIsInitial)
{
    auto* ctrl = new FloatSpinCtrl(gui::TestFrame(), wxID_ANY, "hello", wxDefaultPosition,
                                   wxDefaultSize, 0, 0.0, 100.0, 42.0);
    EXPECT_EQ("hello", TextPart(ctrl)->GetValue());
    EXPECT_EQ(42.0, ctrl->GetValue());
}

// The counter is bound before the control is made, so an event sent during creation would be
// counted. The shared identifier means an event from either part carries the number the parent
// knows the control by.
TEST(FloatSpinCreate, PartsCarryTheControlsIdentifierAndNoEventIsSent)
{
    auto* panel = new wxPanel(gui::TestFrame());
    gui::EventCounter updates(panel, wxEVT_SPINCTRL);
    auto* ctrl = new FloatSpinCtrl(panel, kFrequencyId);
    EXPECT_EQ(kFrequencyId, TextPart(ctrl)->GetId());
    EXPECT_EQ(kFrequencyId, ArrowPart(ctrl)->GetId());
    EXPECT_EQ("FloatSpinCtrl", ctrl->GetName());
    EXPECT_EQ(0, updates.GetCount());
}

// The factory runs the default constructor without Create, so there are no parts. A value of 5 is
// not taken although it lies within 0 to 10, and the font is refused, but an update event still
// goes out with an empty string. The smart pointer owns the object because no parent window does.
TEST(FloatSpinCreate, ClassFactoryGivesAnUncreatedControl)
{
    std::unique_ptr<wxObject> object(wxCreateDynamicObject("FloatSpinCtrl"));
    auto* ctrl = wxDynamicCast(object.get(), FloatSpinCtrl);
    ASSERT_NE(nullptr, ctrl);
    ctrl->SetRange(0.0, 10.0);
    ctrl->SetValue(5.0);
    EXPECT_EQ(0.0, ctrl->GetValue());
    EXPECT_FALSE(ctrl->SetFont(*wxNORMAL_FONT));

    int sent = 0;
    // The handler sits on the control itself, as there is no parent the event could travel up to.
    ctrl->Bind(wxEVT_SPINCTRL, [&](wxSpinEvent& event) {
        ++sent;
        EXPECT_EQ("", event.GetString());
    });
    ctrl->DoSendEvent();
    EXPECT_EQ(1, sent);
}

// ---------------------------------------------------------------------------
// The value path

struct ValueCase
{
    const char* name;
    // The default value serves twice: as the initial value passed to the constructor and as the
    // origin from which snapping counts its ticks.
    double min, max, increment, defaultValue;
    bool snap;
    double set;
    double expectValue;
    const char* expectText;
};

// Names the case in test listings.
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class FloatSpinValue : public testing::TestWithParam<ValueCase>
{
};

TEST_P(FloatSpinValue, SetValue)
{
    const ValueCase& c = GetParam();
    auto* ctrl = new FloatSpinCtrl(gui::TestFrame(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, 0, c.min, c.max, c.defaultValue, c.increment);
    ctrl->SetSnapToTicks(c.snap);
    ctrl->SetValue(c.set);
    // The comparison can be exact because the value is read back from the shown text, so both
    // sides come from the same short decimal.
    EXPECT_EQ(c.expectValue, ctrl->GetValue());
    EXPECT_EQ(c.expectText, TextPart(ctrl)->GetValue());
}

// Snapping takes the nearest tick counted from the default, with halves going up: 10 with
// increment 4 is 2.5 ticks, so 3 ticks and 12, which may pass the maximum of 10 because the 10
// that was set is in range. From default 1, 6 is 1.25 ticks, so 1 tick and 5. An increment of 0
// turns snapping off, a minimum above the maximum means no range, and an out-of-range value leaves
// the old one. The last row shows six significant digits and keeps just those.
const ValueCase kValueCases[] = {
    // name                 min   max   inc  default snap  set     value  text
    {"InRange",             0,    10,   1,   0,      false, 7.25,  7.25,  "7.25"},
    {"OutOfRangeIgnored",   0,    10,   1,   3,      false, 10.5,  3,     "3"},
    {"EqualBoundsOne",      5,    5,    1,   5,      false, 5,     5,     "5"},
    {"EqualBoundsOther",    5,    5,    1,   5,      false, 5.1,   5,     "5"},
    {"InvertedBoundsNoRange", 10, 0,    1,   3,      false, -1000, -1000, "-1000"},
    {"SnapHalfGoesUp",      0,    10,   4,   0,      true,  10,    12,    "12"},
    {"SnapNearest",         0,    10,   4,   0,      true,  9,     8,     "8"},
    {"SnapNegativeHalfUp",  -10,  10,   1,   0,      true,  -2.5,  -2,    "-2"},
    {"SnapFromDefault",     0,    10,   4,   1,      true,  6,     5,     "5"},
    {"SnapIncrementZero",   0,    10,   0,   0,      true,  7.3,   7.3,   "7.3"},
    {"ReadBackShownPrecision", 0, 10,   1,   0,      false, 1.23456789, 1.23457, "1.23457"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FloatSpinValue, testing::ValuesIn(kValueCases),
                         CaseName<ValueCase>);

// The format rounds 98.456 to "98.46" and the value is then read back from that text, so number
// and display agree. The text must also stay unmodified, or a later synchronisation would take it
// for the user's input.
TEST_F(FloatSpinTest, ShownValueHasExactlyTheShownPrecision)
{
    m_ctrl->SetValue(98.456);
    EXPECT_EQ("98.46", m_text->GetValue());
    EXPECT_EQ(98.46, m_ctrl->GetValue());
    EXPECT_FALSE(m_text->IsModified());
}

// The value ends at 92.5 by way of each setter: the range pulls 100 down to 95, then "92.5" lies
// 15 ticks of 0.1 above the default of 91, so snapping leaves it alone, and "%.1lf" can show it
// without rounding.
TEST_F(FloatSpinTest, SettersSendNoEvent)
{
    m_ctrl->SetValue(100.0);
    m_ctrl->SetRange(90.0, 95.0);
    m_ctrl->SetIncrement(0.1);
    m_ctrl->SetDefaultValue(91.0);
    m_ctrl->SetSnapToTicks(true);
    m_ctrl->SetDigits(3, FloatSpinCtrl::formatFixed);
    m_ctrl->SetFormat("%.1lf");
    m_ctrl->SetValue("92.5", false);
    EXPECT_EQ(92.5, m_ctrl->GetValue());
    EXPECT_EQ(0, m_updates->GetCount());
}

// The value moves to the nearer bound: 98.5 is raised to 100, and then 100 is lowered to 95.
TEST_F(FloatSpinTest, RangeChangePullsTheValueIn)
{
    m_ctrl->SetRange(100.0, 105.0);
    EXPECT_EQ(100.0, m_ctrl->GetValue());
    m_ctrl->SetRange(90.0, 95.0);
    EXPECT_EQ(95.0, m_ctrl->GetValue());
}

// The flag decides about the display alone. Forced or not, "abc" leaves the number at 98.5. Text
// that does read as a number is taken without force, and a leading space does no harm.
TEST_F(FloatSpinTest, TextThatIsNoNumberIsShownOnlyWhenForced)
{
    m_ctrl->SetValue("abc", false);
    EXPECT_EQ("98.50", m_text->GetValue());
    m_ctrl->SetValue("abc", true);
    EXPECT_EQ("abc", m_text->GetValue());
    EXPECT_FALSE(m_text->IsModified());
    EXPECT_EQ(98.5, m_ctrl->GetValue());
    m_ctrl->SetValue(" 100.25", false);
    EXPECT_EQ(100.25, m_ctrl->GetValue());
}

// The text "f=98.50" cannot be read back, so the number must survive from before instead of
// falling to zero.
TEST_F(FloatSpinTest, FormatThatBeginsWithNoNumberKeepsTheValue)
{
    m_ctrl->SetFormat("f=%.2lf");
    EXPECT_EQ("f=98.50", m_text->GetValue());
    EXPECT_EQ(98.5, m_ctrl->GetValue());
}

// ---------------------------------------------------------------------------
// Digits and format

struct DigitsCase
{
    const char* name;
    double increment;
    // A value of -1 asks the control to work out the digits itself; zero or more is taken as
    // given.
    int digits;
    FloatSpinCtrl::formatType fmt;
    int expectDigits;
    const char* expectFormat;
};

void PrintTo(const DigitsCase& c, std::ostream* os)
{
    *os << c.name;
}

class FloatSpinDigits : public testing::TestWithParam<DigitsCase>
{
};

TEST_P(FloatSpinDigits, SetDigits)
{
    const DigitsCase& c = GetParam();
    auto* ctrl = new FloatSpinCtrl(gui::TestFrame(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, 0, 0.0, 100.0, 12.3, c.increment);
    ctrl->SetDigits(c.digits, c.fmt);
    EXPECT_EQ(c.expectDigits, ctrl->GetDigits());
    EXPECT_EQ(c.expectFormat, ctrl->GetFormat());
    // The expected text is printed with the expected format, so the row also proves that changing
    // the digits redraws the value at once.
    EXPECT_EQ(wxString::Format(c.expectFormat, 12.3), TextPart(ctrl)->GetValue());
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
using F = FloatSpinCtrl;

const DigitsCase kDigitsCases[] = {
    // name                   increment digits fmt                   digits format
    {"FixedFromIncrement",     0.05,    -1, F::formatFixed,          2,  "%.2lf"},
    {"FixedWholeIncrement",    1.0,     -1, F::formatFixed,          0,  "%.0lf"},
    {"FixedThreeDigits",       0.125,   -1, F::formatFixed,          3,  "%.3lf"},
    {"FixedNegativeIncrement", -0.5,    -1, F::formatFixed,          1,  "%.1lf"},
    {"FixedNotANumber",        kNaN,    -1, F::formatFixed,          0,  "%.0lf"},
    {"FixedGiven",             0.05,    4,  F::formatFixed,          4,  "%.4lf"},
    {"ExponentAdds",           0.15,    -1, F::formatExponential,    2,  "%.2le"},
    {"ExponentOnlyZeros",      0.05,    -1, F::formatExponential,    0,  "%.0le"},
    {"ExponentNotANumber",     kNaN,    -1, F::formatExponential,    0,  "%.0le"},
    {"ExponentGiven",          0.05,    3,  F::formatExponential,    3,  "%.3le"},
    {"GeneralDefault",         0.05,    -1, F::formatGeneral,        -1, "%lg"},
    {"GeneralGiven",           0.05,    3,  F::formatGeneral,        3,  "%.3lg"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FloatSpinDigits, testing::ValuesIn(kDigitsCases),
                         CaseName<DigitsCase>);

TEST_F(FloatSpinTest, DigitsBelowMinusOneAreRefusedWithAnAssertion)
{
    // This object collects wx assertions while it lives, so the refused call can be counted and
    // its message read.
    gui::ExpectWxAssert asserts;
    m_ctrl->SetDigits(-2, FloatSpinCtrl::formatFixed);
    EXPECT_EQ(1, asserts.GetCount());
    EXPECT_TRUE(asserts.Last().Contains("digits >= -1"));
    EXPECT_TRUE(asserts.Last().Contains("invalid spinctrl format"));
    EXPECT_EQ("%.2lf", m_ctrl->GetFormat());
    // The digits are still -1 next to a format with two decimals, because SetFormat in the setup
    // changed the format without touching the digits.
    EXPECT_EQ(-1, m_ctrl->GetDigits());
}

// A format that prints an empty text is dropped and the old one stays, but the display is still
// rewritten from the number. The pending "junk" is thrown away, not read as input.
TEST_F(FloatSpinTest, FormatThatPrintsNothingIsRefusedAndTheValueRedisplayed)
{
    Edit("junk");
    m_ctrl->SetFormat("");
    EXPECT_EQ("%.2lf", m_ctrl->GetFormat());
    EXPECT_EQ("98.50", m_text->GetValue());

    m_ctrl->SetFormat("%.3lf");
    EXPECT_EQ("98.500", m_text->GetValue());
}

// ---------------------------------------------------------------------------
// The update event

struct IntegerCase
{
    const char* name;
    double value;
    int expectInt;
};

void PrintTo(const IntegerCase& c, std::ostream* os)
{
    *os << c.name;
}

class FloatSpinEventInteger : public testing::TestWithParam<IntegerCase>
{
};

TEST_P(FloatSpinEventInteger, RoundsHalfUpTowardZero)
{
    auto* panel = new wxPanel(gui::TestFrame());
    gui::EventCounter updates(panel, wxEVT_SPINCTRL);
    // The minimum of 0 above the maximum of -1 switches the range off, so that negative and huge
    // values are accepted.
    auto* ctrl = new FloatSpinCtrl(panel, kFrequencyId, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, 0, 0.0, -1.0, 0.0, 0.05);
    ctrl->SetFormat("%.2lf");
    ctrl->SetValue(GetParam().value);
    ctrl->DoSendEvent();
    ASSERT_EQ(1, updates.GetCount());
    EXPECT_EQ(GetParam().expectInt, updates.LastInt());
}

const IntegerCase kIntegerCases[] = {
    {"HalfGoesUp",          98.5,  99},
    {"BelowHalfGoesDown",   87.45, 87},
    {"NegativeTowardZero",  -0.7,  0},
    {"NegativeTruncated",   -1.7,  -1},
    {"HugeKeptInInt",       1e12,  INT_MAX},
    {"HugeNegativeKept",    -1e12, INT_MIN},
};

INSTANTIATE_TEST_SUITE_P(Cases, FloatSpinEventInteger, testing::ValuesIn(kIntegerCases),
                         CaseName<IntegerCase>);

TEST_F(FloatSpinTest, UpdateEventReachesTheParentAsSpinControlEvent)
{
    int seen = 0;
    m_panel->Bind(wxEVT_SPINCTRL, [&](wxSpinEvent& event) {
        ++seen;
        EXPECT_EQ(kFrequencyId, event.GetId());
        EXPECT_EQ(m_ctrl, event.GetEventObject());
        EXPECT_EQ(99, event.GetPosition());
        EXPECT_EQ("98.50", event.GetString());
        // This handler was bound after the fixture's counter and so runs first. Skip lets the
        // event go on to the counter.
        event.Skip();
    });
    m_ctrl->DoSendEvent();
    EXPECT_EQ(1, seen);
}

// ---------------------------------------------------------------------------
// Keys

struct KeyCase
{
    const char* name;
    int key;
    int modifiers;
    double expectValue;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

// The parameter comes in through WithParamInterface because TestWithParam would bring in a second
// testing::Test base beside the fixture's.
class FloatSpinKeys : public FloatSpinTest, public testing::WithParamInterface<KeyCase>
{
};

// Real keys: under GTK the modifiers and the key codes arrive as the toolkit makes them.
TEST_P(FloatSpinKeys, StepsByIncrementTimesFactor)
{
    const KeyCase& c = GetParam();
    // The fixture's range is too narrow here: the largest step goes from 100 to 200, and Escape
    // goes to the default of 0.
    m_ctrl->SetRange(0.0, 1000.0);
    m_ctrl->SetValue(100.0);
    ShowForInput();
    ASSERT_TRUE(gui::SimulateKey(c.key, c.modifiers));
    EXPECT_NEAR(c.expectValue, m_ctrl->GetValue(), 1e-9);
    EXPECT_EQ(wxString::Format("%.2lf", c.expectValue), m_text->GetValue());
    EXPECT_EQ(1, m_updates->GetCount());
}

// The factors multiply: Shift 2, Ctrl 10, Alt 100, and a page key 10 of its own. Shift, Ctrl and
// Alt with Up make 2000 increments of 0.05, which is 100, so the value becomes 200. Ctrl with Page
// Down makes 100 increments, which is 5, so it becomes 95.
const KeyCase kKeyCases[] = {
    {"Up",                WXK_UP,       0,                                    100.05},
    {"ShiftUp",           WXK_UP,       wxMOD_SHIFT,                          100.10},
    {"CtrlUp",            WXK_UP,       wxMOD_CONTROL,                        100.50},
    {"ShiftCtrlUp",       WXK_UP,       wxMOD_SHIFT | wxMOD_CONTROL,          101.00},
    {"AltUp",             WXK_UP,       wxMOD_ALT,                            105.00},
    {"CtrlAltUp",         WXK_UP,       wxMOD_CONTROL | wxMOD_ALT,            150.00},
    {"ShiftCtrlAltUp",    WXK_UP,       wxMOD_SHIFT | wxMOD_CONTROL | wxMOD_ALT, 200.00},
    {"Down",              WXK_DOWN,     0,                                    99.95},
    {"ShiftDown",         WXK_DOWN,     wxMOD_SHIFT,                          99.90},
    {"PageUp",            WXK_PAGEUP,   0,                                    100.50},
    {"AltPageUp",         WXK_PAGEUP,   wxMOD_ALT,                            150.00},
    {"ShiftPageDown",     WXK_PAGEDOWN, wxMOD_SHIFT,                          99.00},
    {"CtrlPageDown",      WXK_PAGEDOWN, wxMOD_CONTROL,                        95.00},
    {"EscapeToDefault",   WXK_ESCAPE,   0,                                    0.00},
};

INSTANTIATE_TEST_SUITE_P(Cases, FloatSpinKeys, testing::ValuesIn(kKeyCases),
                         CaseName<KeyCase>);

// A key press sends its event even when the bound stops the step. The arrow part behaves
// differently at the same bound and sends nothing.
TEST_F(FloatSpinTest, UpAtTheUpperBoundChangesNothingButSendsTheEvent)
{
    m_ctrl->SetValue(108.0);
    ShowForInput();
    ASSERT_TRUE(gui::SimulateKey(WXK_UP));
    EXPECT_EQ(108.0, m_ctrl->GetValue());
    EXPECT_EQ(1, m_updates->GetCount());
    EXPECT_EQ(108, m_updates->LastInt());
}

TEST_F(FloatSpinTest, EscapeWithTheDefaultOutsideTheRangeChangesNothingButSendsTheEvent)
{
    // The default is 0, from Create, and lies below the range.
    ShowForInput();
    ASSERT_TRUE(gui::SimulateKey(WXK_ESCAPE));
    EXPECT_EQ(98.5, m_ctrl->GetValue());
    EXPECT_EQ("98.50", m_text->GetValue());
    EXPECT_EQ(1, m_updates->GetCount());
}

// The step starts from the typed 100, not from the held 98.5. Reading the text and stepping make
// one event together, not two.
TEST_F(FloatSpinTest, TypedTextIsTakenBeforeAKeyStep)
{
    ShowForInput();
    m_text->SelectAll();
    ASSERT_TRUE(gui::SimulateText("100"));
    ASSERT_TRUE(gui::SimulateKey(WXK_UP));
    EXPECT_DOUBLE_EQ(100.05, m_ctrl->GetValue());
    EXPECT_EQ(1, m_updates->GetCount());
}

// Space drops the pending edit: the typed "99" would be in range, yet the text returns to the held
// value and no event is sent.
TEST_F(FloatSpinTest, SpaceIsNeverInsertedAndRewritesTheText)
{
    ShowForInput();
    m_text->SelectAll();
    ASSERT_TRUE(gui::SimulateText("99"));
    ASSERT_TRUE(gui::SimulateKey(WXK_SPACE));
    EXPECT_EQ("98.50", m_text->GetValue());
    EXPECT_EQ(98.5, m_ctrl->GetValue());
    EXPECT_EQ(0, m_updates->GetCount());
}

TEST_F(FloatSpinTest, CharactersOutsideTheNumberSetAreRefused)
{
    ShowForInput();
    m_text->SetInsertionPointEnd();
    ASSERT_TRUE(gui::SimulateText("x1a+E-/"));
    // The filter looks at single characters, not at the whole text. From "x1a+E-/" it lets 1, +, E
    // and - through and refuses x, a and /, and the result may well be no number.
    EXPECT_EQ("98.501+E-", m_text->GetValue());
}

TEST_F(FloatSpinTest, TabMovesTheFocusToTheNeighbours)
{
    auto* before = new wxButton(m_panel, wxID_ANY, "before");
    auto* after = new wxButton(m_panel, wxID_ANY, "after");
    // Tab order follows creation order, and this button is created after the control, so it has to
    // be moved in front.
    before->MoveBeforeInTabOrder(m_ctrl);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(before);
    sizer->Add(m_ctrl);
    sizer->Add(after);
    m_panel->SetSizer(sizer);
    gui::TestFrame()->SendSizeEvent();
    ASSERT_TRUE(gui::ShowTestFrame());

    ASSERT_TRUE(gui::FocusAndWait(m_text));
    m_text->SelectAll();
    ASSERT_TRUE(gui::SimulateText("101"));
    // One Tab must leave the whole control, with no stop at the arrow part on the way.
    ASSERT_TRUE(gui::SimulateKey(WXK_TAB));
    EXPECT_TRUE(gui::WaitFor([&] { return wxWindow::FindFocus() == after; }));
    // Leaving the text takes what was typed.
    EXPECT_EQ(101.0, m_ctrl->GetValue());
    EXPECT_EQ(1, m_updates->GetCount());

    ASSERT_TRUE(gui::FocusAndWait(m_text));
    ASSERT_TRUE(gui::SimulateKey(WXK_TAB, wxMOD_SHIFT));
    EXPECT_TRUE(gui::WaitFor([&] { return wxWindow::FindFocus() == before; }));
}

// ShowForInput already puts the focus in the text, so it is first moved to another button;
// otherwise the last check would hold without SetFocus doing anything.
TEST_F(FloatSpinTest, FocusOnTheControlGoesToItsText)
{
    auto* other = new wxButton(m_panel, wxID_ANY, "other");
    ShowForInput();
    ASSERT_TRUE(gui::FocusAndWait(other));
    m_ctrl->SetFocus();
    EXPECT_TRUE(gui::WaitFor([&] { return wxWindow::FindFocus() == m_text; }));
}

// ---------------------------------------------------------------------------
// Enter

struct EnterCase
{
    const char* name;
    const char* typed;
    double expectValue;
    const char* expectText;
    int expectEvents;
    int expectInt;
};

void PrintTo(const EnterCase& c, std::ostream* os)
{
    *os << c.name;
}

class FloatSpinEnter : public FloatSpinTest, public testing::WithParamInterface<EnterCase>
{
};

TEST_P(FloatSpinEnter, TakesTheText)
{
    const EnterCase& c = GetParam();
    // The update event depends on the value changing, but the text-enter event must reach the
    // parent once in every row.
    gui::EventCounter enters(m_panel, wxEVT_TEXT_ENTER);
    ShowForInput();
    Edit(c.typed);
    ASSERT_TRUE(gui::SimulateKey(WXK_RETURN));
    EXPECT_EQ(c.expectValue, m_ctrl->GetValue());
    EXPECT_EQ(c.expectText, m_text->GetValue());
    EXPECT_EQ(c.expectEvents, m_updates->GetCount());
    // Without an event there is no integer to compare, and the zeros in those rows are just
    // fillers.
    if (c.expectEvents)
    {
        EXPECT_EQ(c.expectInt, m_updates->LastInt());
    }
    EXPECT_EQ(1, enters.GetCount());
    EXPECT_EQ(kFrequencyId, enters.LastId());
}

// Text that cannot be read, a trailing space included, is replaced by the held value with no
// event. A number outside the range goes to the nearer bound, so 50 gives 87.5 and the integer 88.
// 100.123 is stored as shown, 100.12. "98.500" equals the held value, so even its extra zero
// stays.
const EnterCase kEnterCases[] = {
    // name              typed       value    text      events int
    {"Empty",            "",         98.5,    "98.50",  0,     0},
    {"TrailingSpace",    "98.5 ",    98.5,    "98.50",  0,     0},
    {"Unreadable",       "1e",       98.5,    "98.50",  0,     0},
    {"AboveRange",       "200",      108.0,   "108.00", 1,     108},
    {"BelowRange",       "50",       87.5,    "87.50",  1,     88},
    {"NewValue",         "100.123",  100.12,  "100.12", 1,     100},
    {"EqualValueKept",   "98.500",   98.5,    "98.500", 0,     0},
};

INSTANTIATE_TEST_SUITE_P(Cases, FloatSpinEnter, testing::ValuesIn(kEnterCases),
                         CaseName<EnterCase>);

// ---------------------------------------------------------------------------
// The arrow part

TEST_F(FloatSpinTest, ArrowClicksStepAndKeepTheFocusInTheText)
{
    ShowForInput();
    wxSpinButton* arrows = ArrowPart(m_ctrl);
    ASSERT_TRUE(gui::SimulateClick(arrows, ArrowPoint(arrows, true)));
    // The click is answered through the event loop, so the test waits for the event before it
    // looks at the value.
    ASSERT_TRUE(m_updates->WaitForCount(1));
    EXPECT_DOUBLE_EQ(98.55, m_ctrl->GetValue());
    EXPECT_EQ(99, m_updates->LastInt());

    ASSERT_TRUE(gui::SimulateClick(arrows, ArrowPoint(arrows, false)));
    ASSERT_TRUE(m_updates->WaitForCount(2));
    EXPECT_DOUBLE_EQ(98.5, m_ctrl->GetValue());
    EXPECT_EQ(m_text, wxWindow::FindFocus());
}

TEST_F(FloatSpinTest, ArrowClickTakesTypedTextFirst)
{
    ShowForInput();
    m_text->SelectAll();
    ASSERT_TRUE(gui::SimulateText("100"));
    wxSpinButton* arrows = ArrowPart(m_ctrl);
    ASSERT_TRUE(gui::SimulateClick(arrows, ArrowPoint(arrows, false)));
    ASSERT_TRUE(m_updates->WaitForCount(1));
    // 100 is taken from the text first and one increment of 0.05 is then subtracted; stepping from
    // the held value would have given 98.45.
    EXPECT_DOUBLE_EQ(99.95, m_ctrl->GetValue());
    EXPECT_EQ("99.95", m_text->GetValue());
}

// Unlike the Up key, the arrow part sends no event when the bound leaves nothing to change.
TEST_F(FloatSpinTest, ArrowAtTheUpperBoundChangesNothingAndSendsNothing)
{
    m_ctrl->SetValue(108.0);
    ShowForInput();
    wxSpinButton* arrows = ArrowPart(m_ctrl);
    ASSERT_TRUE(gui::SimulateClick(arrows, ArrowPoint(arrows, true)));
    EXPECT_EQ(108.0, m_ctrl->GetValue());
    EXPECT_EQ(0, m_updates->GetCount());
}

// Arrow steps are kept in the value although the text shows fewer digits; key
// steps go through the text and are lost.
TEST_F(FloatSpinTest, StepsBelowTheShownPrecision)
{
    m_ctrl->SetIncrement(0.001);
    m_ctrl->SetValue(100.0);

    // Each step is kept while the text stays; the text moves once the steps add up.
    int steps = 0;
    double before = m_ctrl->GetValue();
    // Rounding to two decimals moves the text near 100.005, so about five or six steps are needed,
    // depending on binary rounding. The limit of ten ends the loop if the text never moves.
    while (m_text->GetValue() == "100.00" && steps < 10)
    {
        SendArrow(m_ctrl, true);
        ++steps;
        if (m_text->GetValue() == "100.00")
        {
            EXPECT_GT(m_ctrl->GetValue(), before);
            before = m_ctrl->GetValue();
        }
    }
    EXPECT_GE(steps, 5);
    EXPECT_EQ("100.01", m_text->GetValue());
    // Once the text changes, the value is read back from it, so the extra digits gathered so far
    // are gone and the number is exactly what is shown.
    EXPECT_EQ(100.01, m_ctrl->GetValue());
    EXPECT_EQ(steps, m_updates->GetCount());

    m_updates->Clear();
    for (int i = 0; i < 10; ++i)
    {
        // Each key step reads "100.01", adds 0.001 and shows 100.011 as "100.01" again, so ten
        // steps get nowhere, though each one sends its event.
        wxKeyEvent up = CharEvent(WXK_UP);
        m_ctrl->OnChar(up);
    }
    EXPECT_EQ(100.01, m_ctrl->GetValue());
    EXPECT_EQ("100.01", m_text->GetValue());
    EXPECT_EQ(10, m_updates->GetCount());
}

// ---------------------------------------------------------------------------
// Size and appearance

// The columns of the text part on screen that hold dark pixels, from the first
// to the last, as x offsets in the text part.
struct Ink
{
    // A value of -1 means no dark column was found, and the width is then 0. A first column of 10
    // and a last of 49 give a width of 40.
    int first = -1;
    int last = -1;
    int Width() const { return first < 0 ? 0 : last - first + 1; }
};

Ink InkOf(wxTextCtrl* text)
{
    const wxImage image = gui::CaptureScreen(wxRect(text->GetScreenPosition(), text->GetSize()));
    Ink ink;
    // A failed capture counts as no ink, so a caller that polls simply tries again.
    if (!image.IsOk())
        return ink;
    for (int x = 0; x < image.GetWidth(); ++x)
    {
        for (int y = 0; y < image.GetHeight(); ++y)
        {
            // The three channels must add up to less than 300, an average below 100 of 255. One
            // such pixel is enough for the column, hence the break.
            if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 100)
            {
                if (ink.first < 0)
                    ink.first = x;
                ink.last = x;
                break;
            }
        }
    }
    return ink;
}

// The main window gives the control a width of 95 pixels, far too little for
// the arrow part and "108.00" under GTK; the control widens itself.
TEST_F(FloatSpinTest, WholeTextIsShownAtTheWindowsSizeAndAtBestSize)
{
    m_ctrl->SetValue(108.0);
    auto* best = new FloatSpinCtrl(m_panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, 0, 87.5, 108.0, 108.0, 0.05);
    best->SetFormat("%.2lf");
    // The same text in a roomy entry, drawn whole, to compare with.
    auto* reference = new wxTextCtrl(m_panel, wxID_ANY, "108.00", wxDefaultPosition,
                                     wxSize(200, -1));
    // Holds the focus, so that no text is drawn selected.
    auto* focus = new wxButton(m_panel, wxID_ANY, "focus");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The list type is written out because the pointers have different classes and no common type
    // could be deduced from them.
    for (wxWindow* win : std::initializer_list<wxWindow*>{focus, m_ctrl, best, reference})
        sizer->Add(win, 0, wxALL, 5);
    m_panel->SetSizer(sizer);
    gui::TestFrame()->SendSizeEvent();
    ASSERT_TRUE(gui::ShowTestFrame());
    ASSERT_TRUE(gui::FocusAndWait(focus));
    // Until the window is drawn, the screen there may be black.
    Ink whole;
    ASSERT_TRUE(gui::WaitFor([&] {
        whole = InkOf(reference);
        // A black, undrawn screen has its first dark column at 0 and fails the first test, as does
        // a picture with no ink. The second test holds because the text takes less than half of
        // the 200-pixel entry.
        return whole.first >= 4 && whole.last < 100;
    }));

    for (FloatSpinCtrl* ctrl : {m_ctrl, best})
    {
        wxTextCtrl* text = TextPart(ctrl);
        ASSERT_EQ("108.00", text->GetValue());
        // The two parts must fill the control's width exactly, with no gap or overlap.
        EXPECT_EQ(ctrl->GetSize().x, text->GetSize().x + ArrowPart(ctrl)->GetSize().x);
        // A text that does not fit is scrolled and cut at an edge, so less of it shows.
        Ink ink;
        EXPECT_TRUE(gui::WaitFor([&] {
            ink = InkOf(text);
            return ink.Width() == whole.Width();
        })) << "ink " << ink.Width() << " wide, whole text " << whole.Width();
        // Four clear columns are required on each side. In a text part 60 wide, the last ink may
        // be at column 55, which leaves 56 to 59 free.
        EXPECT_GE(ink.first, 4);
        EXPECT_LE(ink.last, text->GetSize().x - 5);
    }
}

// The native control serves as the measure because its size depends on theme and font. The height
// must match it, while the width may be larger to hold the number.
TEST_F(FloatSpinTest, BestSizeIsTheToolkitSpinControlsAtLeast)
{
    auto* probe = new wxSpinCtrl(m_panel, wxID_ANY);
    const wxSize toolkit = probe->GetBestSize();
    const wxSize best = m_ctrl->GetBestSize();
    EXPECT_GE(best.x, toolkit.x);
    EXPECT_EQ(toolkit.y, best.y);
}

TEST_F(FloatSpinTest, LargerFontWidensTheControl)
{
    const int before = m_ctrl->GetBestSize().x;
    wxFont big = m_ctrl->GetFont();
    big.SetPointSize(big.GetPointSize() * 2);
    EXPECT_TRUE(m_ctrl->SetFont(big));
    EXPECT_EQ(big, m_ctrl->GetFont());
    EXPECT_GT(m_ctrl->GetBestSize().x, before);
    // The shown text is "98.50", but the room must suffice for the longer upper bound. No layout
    // is asked for in between, so SetFont has to resize the parts itself.
    EXPECT_GE(m_text->GetSize().x, m_text->GetSizeFromText("108.00").x);
}

TEST_F(FloatSpinTest, ColoursGoToTheText)
{
    EXPECT_TRUE(m_ctrl->SetBackgroundColour(wxColour(255, 255, 0)));
    EXPECT_EQ(wxColour(255, 255, 0), m_text->GetBackgroundColour());
    EXPECT_EQ(wxColour(255, 255, 0), m_ctrl->GetBackgroundColour());
    m_ctrl->SetForegroundColour(wxColour(0, 0, 255));
    EXPECT_EQ(wxColour(0, 0, 255), m_ctrl->GetForegroundColour());
}

TEST_F(FloatSpinTest, TooltipIsTracedAndGivenToTheText)
{
    // The control prints a trace line when a tooltip is set, so standard output is captured around
    // that one call and compared whole.
    testing::internal::CaptureStdout();
    m_ctrl->SetToolTip("Frequency in MHz");
    EXPECT_EQ("TIP Frequency in MHz\n", testing::internal::GetCapturedStdout());
    ASSERT_NE(nullptr, m_text->GetToolTip());
    EXPECT_EQ("Frequency in MHz", m_text->GetToolTip()->GetTip());
    EXPECT_EQ("Frequency in MHz", m_ctrl->GetToolTipText());
    EXPECT_EQ(nullptr, ArrowPart(m_ctrl)->GetToolTip());

    m_ctrl->UnsetToolTip();
    EXPECT_EQ(nullptr, m_text->GetToolTip());
    EXPECT_EQ(nullptr, m_ctrl->GetToolTip());
}

// ---------------------------------------------------------------------------
// Destruction order

TEST_F(FloatSpinTest, TextPartDestroyedFirst)
{
    delete m_text;
    m_ctrl->SetValue(100.0);
    m_ctrl->SyncSpinToText(true, true);
    EXPECT_EQ(98.5, m_ctrl->GetValue());
    EXPECT_FALSE(m_ctrl->SetFont(*wxNORMAL_FONT));
    // The qualified call skips the control's own override and asks the base class for its font.
    EXPECT_EQ(m_ctrl->wxControl::GetFont(), m_ctrl->GetFont());
    m_ctrl->SetBackgroundColour(wxColour(255, 255, 0));
    EXPECT_EQ(wxColour(255, 255, 0), m_ctrl->GetBackgroundColour());
    m_ctrl->DoSendEvent();
    ASSERT_EQ(1, m_updates->GetCount());
    EXPECT_EQ("", m_updates->LastString());
    m_ctrl->SetSize(200, -1);
    delete m_ctrl;
}

// Without arrows, the resize has just the text part to lay out, and key steps must still work
// because they do not pass through the arrow part.
TEST_F(FloatSpinTest, ArrowPartDestroyedFirst)
{
    delete ArrowPart(m_ctrl);
    m_ctrl->SetSize(200, -1);
    wxKeyEvent up = CharEvent(WXK_UP);
    m_ctrl->OnChar(up);
    EXPECT_DOUBLE_EQ(98.55, m_ctrl->GetValue());
    delete m_ctrl;
}

// The typed "101" is still pending and focus leaves the text during destruction. Running the event
// loop afterwards lets any late focus event arrive, which must not touch the deleted control.
TEST_F(FloatSpinTest, ControlDestroyedWhileItsTextHasTheFocus)
{
    ShowForInput();
    m_text->SelectAll();
    ASSERT_TRUE(gui::SimulateText("101"));
    m_ctrl->Destroy();
    gui::ProcessEvents();
    EXPECT_EQ(nullptr, m_panel->FindWindow(kFrequencyId));
}

TEST_F(FloatSpinTest, ControlDestroyedWithItsParent)
{
    // The counter is bound to the panel, so it has to go before the panel does.
    m_updates.reset();
    delete m_panel;
    gui::ProcessEvents();
}

// ---------------------------------------------------------------------------
// Reading a typed text

TEST(FloatSpinReadText, TakesAPointOrOneDecimalComma)
{
    const struct
    {
        const char* text;
        bool clamp;
        std::optional<double> value;
    } cases[] = {
        {"98.7", false, 98.7},      {"98,7", false, 98.7},      {"101,3", false, 101.3},
        {" 99,5", false, 99.5},     {"100,", false, 100.0},     {"1,2,3", false, {}},
        {"98,7.5", false, {}},      {"98.7,5", false, {}},      {"98,,7", false, {}},
        {",", false, {}},           {"98,7 ", false, {}},       {"108,5", false, {}},
        {"108,5", true, 108.0},     {"87,4", true, 87.5},       {"nan", true, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The start value lies outside the range, so a call that claims success without writing a
        // result is caught.
        double value = -1.0;
        const bool taken = FloatSpinReadText(c.text, 87.5, 108.0, c.clamp, &value);
        EXPECT_EQ(c.value.has_value(), taken);
        // Both conditions are needed: an empty optional must not be read, and after a refused text
        // there is no result to compare.
        if (c.value && taken)
        {
            EXPECT_DOUBLE_EQ(*c.value, value);
        }
    }
}

// A C locale whose decimal separator is a comma, as a German user's, while it lives:
// one of the system's, or one that localedef makes from the system's sources.
class CommaLocale
{
public:
    // The name is copied into a string because the pointer setlocale returns may be overwritten by
    // a later call.
    CommaLocale() : m_saved(std::setlocale(LC_NUMERIC, nullptr))
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (Use(name))
                return;
        // The name is a writable array because mkdtemp replaces the X characters in place.
        char dir[] = "/tmp/tavrin-locale-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            return;
        // The path is stored as soon as the directory exists, so the destructor removes it even if
        // a later step fails and the constructor returns early.
        m_made = dir;
        const std::string make = "localedef -i de_DE -f UTF-8 '" + m_made + "/de_DE.UTF-8' "
                                 ">/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return;
        // LOCPATH tells the C library where to look for locales. It is needed just while setlocale
        // loads the new one, and is unset afterwards so that later lookups use the system's.
        setenv("LOCPATH", m_made.c_str(), 1);
        Use("de_DE.UTF-8");
        unsetenv("LOCPATH");
    }
    ~CommaLocale()
    {
        // The old locale is restored before the directory holding the made one is deleted.
        std::setlocale(LC_NUMERIC, m_saved.c_str());
        if (!m_made.empty())
            std::filesystem::remove_all(m_made);
    }
    // A copy would restore the locale and delete the directory a second time.
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool ok() const { return m_ok; }

private:
    bool Use(const char* name)
    {
        // The separator is checked too, because a locale can load and still not use a comma. A
        // failed check leaves that locale set until the next try or the destructor.
        m_ok = std::setlocale(LC_NUMERIC, name) != nullptr &&
               std::string(std::localeconv()->decimal_point) == ",";
        return m_ok;
    }

    std::string m_saved;
    std::string m_made;
    bool m_ok = false;
};

// A reader that followed the locale would stop at the point in "98.7" here. Both spellings must
// give the same number, and a text with both separators must still be refused.
TEST(FloatSpinReadText, ReadsTheSameUnderACommaLocale)
{
    CommaLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "no locale with a decimal comma, and localedef could not make one";
    for (const char* text : {"98.7", "98,7"})
    {
        SCOPED_TRACE(text);
        double value = 0.0;
        EXPECT_TRUE(FloatSpinReadText(text, 87.5, 108.0, false, &value));
        EXPECT_DOUBLE_EQ(98.7, value);
    }
    double value = 0.0;
    EXPECT_FALSE(FloatSpinReadText("98,7.5", 87.5, 108.0, false, &value));
}

} // namespace
