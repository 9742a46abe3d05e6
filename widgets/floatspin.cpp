// FloatSpinCtrl and its text part FloatSpinText.
#include "floatspin.h"
#include "accessibility.h"
#include "floatspin_text.h"

#include <wx/spinctrl.h>
#include <wx/tooltip.h>
#include <wx/validate.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The best size of the toolkit's own spin control, measured once per process;
// -999 means not measured yet.
wxSize s_probeBestSize(-999, -999);

// Printed with a format under test; a format that prints nothing for it is refused.
const double kFormatTestValue = 123456.123456;

// A text reads as a number when all of it, after leading white space, is one.
bool ReadsAsNumber(const wxString& text, double* number)
{
    return FloatSpinReadText(text, 1.0, 0.0, false, number);
}

// The event integer: the value rounded half up, truncated toward zero, kept in
// the range of int (a value outside it, or not a number, must not be converted).
int EventInteger(double value)
{
    const double shifted = value + 0.5;
    if (std::isnan(shifted))
        return 0;
    if (shifted >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (shifted <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(shifted);
}

// Digits after the point that the increment needs to show its last non-zero
// digit, for fixed ("%lf") and exponential ("%le") printing.
int DerivedDigits(double increment, FloatSpinCtrl::formatType fmt)
{
    wxString s;
    int last;
    long extra = 0;
    if (fmt == FloatSpinCtrl::formatExponential)
    {
        s.Printf("%le", increment);
        s.MakeLower();
        const int e = s.Find('e');
        if (e == wxNOT_FOUND)   // "inf" or "nan"
            return 0;
        last = e - 2;
        if (!s.Mid(e + 1).ToLong(&extra))
            extra = 0;
        extra = std::labs(extra);
    }
    else
    {
        s.Printf("%lf", increment);
        last = static_cast<int>(s.length()) - 1;
    }
    const int p = s.Find('.');
    if (p == wxNOT_FOUND)
        return 0;
    for (int i = last; i > p; --i)
    {
        if (s[i] != '0')
            return (i - p) + static_cast<int>(extra);
    }
    return 0;
}

// The filter of typed characters. A key with Alt or Ctrl passes: it is the window's
// mnemonic or shortcut (Alt+O for TxOff), not a character for the entry.
// wxTextValidator swallows Alt+O as a refused "o", so the toolkit never looks for the
// mnemonic.
class NumberCharValidator : public wxValidator
{
public:
    explicit NumberCharValidator(const wxString& allowed) : m_allowed(allowed) {}
    wxObject* Clone() const override { return new NumberCharValidator(m_allowed); }
    // The filter only: the value is the control's to check and to transfer.
    bool Validate(wxWindow*) override { return true; }
    bool TransferToWindow() override { return true; }
    bool TransferFromWindow() override { return true; }

private:
    void OnChar(wxKeyEvent& event)
    {
        event.Skip();
        const int c = event.GetUnicodeKey();
        if (c == WXK_NONE || c < WXK_SPACE || c == WXK_DELETE)
            return;
        // Ctrl and Alt together are AltGr on Windows, which types characters.
        const bool altGr = event.AltDown() && event.ControlDown();
        if (!altGr && (event.AltDown() || event.ControlDown() || event.MetaDown()))
            return;
        if (m_allowed.Find(wxUniChar(c)) == wxNOT_FOUND) {
            if (!IsSilent())
                wxBell();
            event.Skip(false);
        }
    }

    wxString m_allowed;

    wxDECLARE_EVENT_TABLE();
};

wxBEGIN_EVENT_TABLE(NumberCharValidator, wxValidator)
    EVT_CHAR(NumberCharValidator::OnChar)
wxEND_EVENT_TABLE()

} // namespace

wxDEFINE_EVENT(wxEVT_FLOATSPIN_OUT_OF_RANGE, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(FloatSpinCtrl, wxControl);

wxBEGIN_EVENT_TABLE(FloatSpinCtrl, wxControl)
    EVT_SPIN_UP(wxID_ANY, FloatSpinCtrl::OnSpinUp)
    EVT_SPIN_DOWN(wxID_ANY, FloatSpinCtrl::OnSpinDown)
    EVT_TEXT_ENTER(wxID_ANY, FloatSpinCtrl::OnTextEnter)
    EVT_SET_FOCUS(FloatSpinCtrl::OnFocus)
    EVT_KILL_FOCUS(FloatSpinCtrl::OnKillFocus)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(FloatSpinText, wxTextCtrl)
    EVT_CHAR(FloatSpinText::OnChar)
    EVT_KILL_FOCUS(FloatSpinText::OnKillFocus)
wxEND_EVENT_TABLE()

// ---------------------------------------------------------------------------
// Construction and destruction

void FloatSpinCtrl::Init()
{
    m_textCtrl = nullptr;
    m_min = 0.0;
    m_max = 100.0;
    m_value = 0.0;
    m_defaultValue = 0.0;
    m_increment = 1.0;
    m_digits = -1;
    m_snapToTicks = false;
    m_refuseOutOfRange = false;
    m_format.clear();
}

bool FloatSpinCtrl::Create(wxWindow* parent, wxWindowID id, const wxString& value,
                           const wxPoint& pos, const wxSize& size, long style, double min,
                           double max, double initial, double inc, int digits,
                           const wxString& name)
{
    if (!wxControl::Create(parent, id, pos, size, style | wxNO_BORDER, wxDefaultValidator, name))
        return false;

    SetLabel(name);
    wxControl::SetBackgroundColour(parent->GetBackgroundColour());
    wxControl::SetForegroundColour(parent->GetForegroundColour());

    int width = size.x;
    int height = size.y;
    if (width == -1)
        width = DoGetBestSize().x;
    if (height == -1)
        height = DoGetBestSize().y;

    // A decimal comma is typed as often as a point.
    NumberCharValidator validator(" 0123456789+-.,eE");

    m_spinButton = new wxSpinButton(this, id, wxPoint(0, 0), wxDefaultSize,
                                    wxSP_VERTICAL | wxSP_ARROW_KEYS | wxSP_WRAP, "wxSpinButton");
    // Under GTK a click would move the focus into the arrow part, whose own
    // hidden entry would then take typed digits as positions; the text part
    // keeps the focus instead.
    m_spinButton->SetCanFocus(false);
    // The text part offers all that the arrows do (the value, and the range and step in
    // its description): screen readers skip the arrows, or else hear the entry's name.
    accessibility::SetRole(m_spinButton, accessibility::Role::Redundant);
    const wxSize spinSize = m_spinButton->GetSize();

    m_textCtrl = new FloatSpinText(this, id, value, wxPoint(0, 0),
                                   wxSize(width - spinSize.x, -1),
                                   wxTE_PROCESS_ENTER | wxTE_NOHIDESEL, validator, "text");
    // The text part is what takes the focus, so it is what a screen reader announces.
    accessibility::SetRole(m_textCtrl, accessibility::Role::SpinButton);

    // The control's own window takes no focus (SetFocus hands it to the text
    // part): under GTK, Tab would otherwise stop on it and OnFocus would hand
    // the focus straight back to the text.
    SetCanFocus(false);

    DoSetSize(pos.x, pos.y, width, height, wxSIZE_AUTO);
    SetInitialSize(wxSize(width, height));

    m_min = min;
    m_max = max;
    m_value = initial;
    m_defaultValue = initial;
    m_increment = inc;

    SetDigits(digits, formatGeneral);

    if (!value.empty())
        m_textCtrl->SetValue(value);
    else
        m_textCtrl->SetValue(wxString::Format(m_format, initial));
    FitToText();
    return true;
}

FloatSpinCtrl::~FloatSpinCtrl()
{
    if (m_textCtrl)
    {
        FloatSpinText* text = m_textCtrl;
        m_textCtrl = nullptr;
        text->m_spinCtrl = nullptr;
        delete text;
    }
    if (m_spinButton)
        delete m_spinButton.get();
    m_spinButton = nullptr;
}

// ---------------------------------------------------------------------------
// Value

void FloatSpinCtrl::SetValue(double value)
{
    if (!m_textCtrl)
        return;
    if (!InRange(value))
        return;

    if (m_snapToTicks && m_increment != 0.0)
    {
        const double q = (value - m_defaultValue) / m_increment;
        if (std::isfinite(q))
        {
            const double up = std::ceil(q);
            const double down = std::floor(q);
            const double n = (up - q <= q - down) ? up : down;
            value = n * m_increment + m_defaultValue;
        }
    }

    const wxString text = wxString::Format(m_format, value);
    if (value == m_value && text == m_textCtrl->GetValue())
        return;

    m_textCtrl->SetValue(text);
    m_textCtrl->DiscardEdits();
    m_value = value;
    // The stored value gets exactly the precision shown. A text that begins with
    // no number leaves the value as it was set.
    text.ToDouble(&m_value);
    DescribeForScreenReaders();
}

void FloatSpinCtrl::SetValue(const wxString& text, bool force)
{
    if (!m_textCtrl)
        return;
    double number;
    if (ReadsAsNumber(text, &number))
    {
        SetValue(number);
    }
    else if (force)
    {
        m_textCtrl->SetValue(text);
        m_textCtrl->DiscardEdits();
    }
}

void FloatSpinCtrl::SyncSpinToText(bool sendEvent, bool force)
{
    if (!m_textCtrl)
        return;

    double number;
    const wxString text = m_textCtrl->GetValue();
    if (m_refuseOutOfRange && FloatSpinReadText(text, 1.0, 0.0, false, &number) &&
        !InRange(number))
    {
        if (force)
        {
            SetValue(m_value);
            wxCommandEvent refused(wxEVT_FLOATSPIN_OUT_OF_RANGE, GetId());
            refused.SetEventObject(this);
            refused.SetString(text);
            GetEventHandler()->ProcessEvent(refused);
        }
        return;
    }
    if (!FloatSpinReadText(text, m_min, m_max, force, &number))
    {
        if (force)
            SetValue(m_value);
        return;
    }

    if (number != m_value)
    {
        SetValue(number);
        if (sendEvent)
            DoSendEvent();
    }
}

void FloatSpinCtrl::DoSendEvent()
{
    // A wxSpinEvent, so that handlers bound through EVT_SPINCTRL get the type they expect.
    wxSpinEvent event(wxEVT_SPINCTRL, GetId());
    event.SetEventObject(this);
    event.SetInt(EventInteger(m_value));
    event.SetString(m_textCtrl ? m_textCtrl->GetValue() : wxString());
    GetEventHandler()->ProcessEvent(event);
}

// ---------------------------------------------------------------------------
// Settings

void FloatSpinCtrl::SetRange(double min, double max)
{
    m_min = min;
    m_max = max;
    if (HasRange())
    {
        if (m_value > m_max)
            SetValue(m_max);
        else if (m_value < m_min)
            SetValue(m_min);
    }
    FitToText();
    DescribeForScreenReaders();
}

void FloatSpinCtrl::SetIncrement(double inc)
{
    m_increment = inc;
    SetValue(m_value);
    DescribeForScreenReaders();
}

void FloatSpinCtrl::SetAccessibleName(const wxString& name)
{
    if (m_textCtrl)
        accessibility::SetName(m_textCtrl, name);
    if (m_spinButton)
        accessibility::SetName(m_spinButton, name);
}

// The shown value with the range and the step, which the entry itself does not show.
void FloatSpinCtrl::DescribeForScreenReaders()
{
    if (!m_textCtrl)
        return;
    const wxString value = m_textCtrl->GetValue();
    const wxString step = wxString::Format("%g", m_increment);
    const wxString description =
        HasRange() ? wxString::Format(_("%s, from %s to %s in steps of %s"), value,
                                      wxString::Format(m_format, m_min),
                                      wxString::Format(m_format, m_max), step)
                   : wxString::Format(_("%s, in steps of %s"), value, step);
    accessibility::SetDescription(m_textCtrl, description);
    if (m_spinButton)
        accessibility::SetDescription(m_spinButton, description);
}

void FloatSpinCtrl::SetDigits(int digits, formatType fmt)
{
    wxCHECK_RET(digits >= -1, "invalid spinctrl format");

    if (digits == -1 && fmt != formatGeneral)
        m_digits = DerivedDigits(m_increment, fmt);
    else
        m_digits = digits;

    switch (fmt)
    {
    case formatExponential:
        m_format.Printf("%%.%dle", m_digits);
        break;
    case formatGeneral:
        if (m_digits == -1)
            m_format = "%lg";
        else
            m_format.Printf("%%.%dlg", m_digits);
        break;
    case formatFixed:
    default:
        m_format.Printf("%%.%dlf", m_digits);
        break;
    }
    SetValue(m_value);
    FitToText();
}

void FloatSpinCtrl::SetFormat(const wxString& format)
{
    const wxString probe = wxString::Format(format, kFormatTestValue);
    if (!probe.empty())
        m_format = format;
    SetValue(m_value);
    FitToText();
}

void FloatSpinCtrl::SetDefaultValue(double value)
{
    if (!InRange(value))
        return;
    m_defaultValue = value;
    SetDefaultValue();
}

void FloatSpinCtrl::SetDefaultValue()
{
    SetValue(m_defaultValue);
}

void FloatSpinCtrl::SetSnapToTicks(bool snap)
{
    if (snap == m_snapToTicks)
        return;
    m_snapToTicks = snap;
    SetValue(m_value);
}

bool FloatSpinCtrl::HasRange() const
{
    return m_max >= m_min;   // false when either is not a number
}

bool FloatSpinCtrl::InRange(double value) const
{
    if (!HasRange())
        return true;
    return m_min <= value && value <= m_max;
}

// ---------------------------------------------------------------------------
// Arrow part and keys

void FloatSpinCtrl::OnSpinUp(wxSpinEvent&)
{
    StepArrow(m_increment);
}

void FloatSpinCtrl::OnSpinDown(wxSpinEvent&)
{
    StepArrow(-m_increment);
}

// An arrow step is kept in the value even when the shown text does not change,
// so steps below the shown precision build up.
void FloatSpinCtrl::StepArrow(double step)
{
    if (m_textCtrl && m_textCtrl->IsModified())
        SyncSpinToText(false, true);
    const double candidate = m_value + step;
    if (!InRange(candidate))
        return;
    m_value = candidate;
    SetValue(candidate);
    DoSendEvent();
}

// A key step goes through SetValue alone, so it is lost when the shown text does not change.
void FloatSpinCtrl::StepKey(double step)
{
    if (m_textCtrl && m_textCtrl->IsModified())
        SyncSpinToText(false, true);
    SetValue(m_value + step);
    DoSendEvent();
}

void FloatSpinCtrl::OnChar(wxKeyEvent& event)
{
    double factor = 1.0;
    if (event.ShiftDown())
        factor = 2.0;
    if (event.ControlDown())
        factor *= 10.0;
    if (event.AltDown())
        factor *= 100.0;

    switch (event.GetKeyCode())
    {
    case WXK_UP:
        StepKey(factor * m_increment);
        break;
    case WXK_DOWN:
        StepKey(-factor * m_increment);
        break;
    case WXK_PAGEUP:
        StepKey(10.0 * m_increment * factor);
        break;
    case WXK_PAGEDOWN:
        StepKey(-10.0 * m_increment * factor);
        break;
    case WXK_ESCAPE:
        SetDefaultValue();
        DoSendEvent();
        break;
    case WXK_SPACE:
        SetValue(m_value);
        event.Skip(false);
        break;
    case WXK_TAB:
        NavigateFromTab(event);
        break;
    default:
        event.Skip();
        break;
    }
}

// Under GTK the toolkit moves the focus itself and ignores a hand-made
// navigation event, so the step goes through Navigate, which every port serves.
void FloatSpinCtrl::NavigateFromTab(const wxKeyEvent& key)
{
    int flags = wxNavigationKeyEvent::FromTab;
    flags |= key.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward;
    if (key.ControlDown())
        flags |= wxNavigationKeyEvent::WinChange;
    Navigate(flags);
}

// ---------------------------------------------------------------------------
// Focus and Enter

void FloatSpinCtrl::OnTextEnter(wxCommandEvent& event)
{
    SyncSpinToText(true, true);
    event.Skip();
}

void FloatSpinCtrl::OnFocus(wxFocusEvent& event)
{
    if (m_textCtrl)
        m_textCtrl->SetFocus();
    event.Skip();
}

void FloatSpinCtrl::SetFocus()
{
    if (m_textCtrl)
        m_textCtrl->SetFocus();
    else
        wxControl::SetFocus();
}

bool FloatSpinCtrl::Enable(bool enable)
{
    if (m_textCtrl)
        m_textCtrl->Enable(enable);
    if (m_spinButton)
        m_spinButton->Enable(enable);
    return wxControl::Enable(enable);
}

void FloatSpinCtrl::OnKillFocus(wxFocusEvent& event)
{
    SyncSpinToText(true, true);
    event.Skip();
}

// ---------------------------------------------------------------------------
// Size

wxSize FloatSpinCtrl::DoGetBestSize() const
{
    if (s_probeBestSize.x == -999)
    {
        auto* probe = new wxSpinCtrl(const_cast<FloatSpinCtrl*>(this), wxID_ANY, wxEmptyString,
                                     wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100,
                                     0, "wxSpinCtrl");
        s_probeBestSize = probe->GetBestSize();
        if (s_probeBestSize.x < 20)
            s_probeBestSize.x = 95;
        if (s_probeBestSize.y < 10)
            s_probeBestSize.y = 22;
        delete probe;
    }
    wxSize best = s_probeBestSize;
    best.x = std::max(best.x, TextFitWidth());
    return best;
}

// The width that the whole control needs so that the text part shows the widest
// text of the range (or the current value's text without a range) in full. The
// arrow part is far wider under GTK than elsewhere, so this is measured, not assumed.
int FloatSpinCtrl::TextFitWidth() const
{
    if (!m_textCtrl || !m_spinButton)
        return 0;
    int widest = m_textCtrl->GetTextExtent(wxString::Format(m_format, m_value)).x;
    if (HasRange())
    {
        widest = std::max(widest, m_textCtrl->GetTextExtent(wxString::Format(m_format, m_min)).x);
        widest = std::max(widest, m_textCtrl->GetTextExtent(wxString::Format(m_format, m_max)).x);
    }
    // Room for one digit more than the widest text: it holds the caret, and
    // before the window is first shown GTK reports the entry's padding short.
    widest += m_textCtrl->GetTextExtent("0").x;
    return m_textCtrl->GetSizeFromTextSize(widest).x + m_spinButton->GetSize().x;
}

// Called when what the text part must show may have grown wider.
void FloatSpinCtrl::FitToText()
{
    InvalidateBestSize();
    if (GetSize().x < TextFitWidth())
        SetSize(GetSize());
}

wxSize FloatSpinCtrl::GetMinSize() const
{
    wxSize min = wxControl::GetMinSize();
    if (min.x != wxDefaultCoord)
        min.x = std::max(min.x, TextFitWidth());
    return min;
}

void FloatSpinCtrl::DoSetSize(int x, int y, int width, int height, int sizeFlags)
{
    const wxSize best = DoGetBestSize();
    if (width < 0)
        width = best.x;
    if (height < 0)
        height = best.y;
    width = std::max(width, TextFitWidth());

    wxControl::DoSetSize(x, y, width, height, sizeFlags);

    wxSize spinSize(15, 22);
    if (m_spinButton)
        spinSize = m_spinButton->GetSize();
    if (m_textCtrl)
        m_textCtrl->SetSize(0, 0, width - spinSize.x, height, wxSIZE_AUTO);
    if (m_spinButton)
        m_spinButton->SetSize(width - spinSize.x, 0, -1, height, wxSIZE_AUTO);
}

// ---------------------------------------------------------------------------
// Appearance

bool FloatSpinCtrl::SetFont(const wxFont& font)
{
    if (!m_textCtrl)
        return false;
    const bool changed = m_textCtrl->SetFont(font);
    FitToText();
    return changed;
}

wxFont FloatSpinCtrl::GetFont() const
{
    return m_textCtrl ? m_textCtrl->GetFont() : wxControl::GetFont();
}

bool FloatSpinCtrl::SetBackgroundColour(const wxColour& colour)
{
    if (!m_textCtrl)
        return wxControl::SetBackgroundColour(colour);
    const bool changed = m_textCtrl->SetBackgroundColour(colour);
    m_textCtrl->Refresh(true);
    return changed;
}

wxColour FloatSpinCtrl::GetBackgroundColour() const
{
    return m_textCtrl ? m_textCtrl->GetBackgroundColour() : wxControl::GetBackgroundColour();
}

bool FloatSpinCtrl::SetForegroundColour(const wxColour& colour)
{
    if (!m_textCtrl)
        return wxControl::SetForegroundColour(colour);
    const bool changed = m_textCtrl->SetForegroundColour(colour);
    m_textCtrl->Refresh(true);
    return changed;
}

wxColour FloatSpinCtrl::GetForegroundColour() const
{
    return m_textCtrl ? m_textCtrl->GetForegroundColour() : wxControl::GetForegroundColour();
}

#if wxUSE_TOOLTIPS
void FloatSpinCtrl::DoSetToolTip(wxToolTip* tip)
{
    if (m_textCtrl)
    {
        if (tip)
        {
            std::printf("TIP %s\n", static_cast<const char*>(tip->GetTip().utf8_str()));
            std::fflush(stdout);
            m_textCtrl->SetToolTip(tip->GetTip());
        }
        else
        {
            // Removing the control's tip removes the one over its text too.
            m_textCtrl->UnsetToolTip();
        }
    }
    wxControl::DoSetToolTip(tip);
}
#endif

// ---------------------------------------------------------------------------
// FloatSpinText

FloatSpinText::FloatSpinText(wxWindow* parent, wxWindowID id, const wxString& value,
                             const wxPoint& pos, const wxSize& size, long style,
                             const wxValidator& validator, const wxString& name)
    : wxTextCtrl(parent, id, value, pos, size, style, validator, name),
      m_spinCtrl(wxDynamicCast(parent, FloatSpinCtrl))
{
}

FloatSpinText::~FloatSpinText()
{
    if (m_spinCtrl)
        m_spinCtrl->m_textCtrl = nullptr;
    m_spinCtrl = nullptr;
}

void FloatSpinText::OnChar(wxKeyEvent& event)
{
    if (m_spinCtrl)
        m_spinCtrl->OnChar(event);
}

void FloatSpinText::OnKillFocus(wxFocusEvent& event)
{
    if (m_spinCtrl)
        m_spinCtrl->SyncSpinToText(true, true);
    event.Skip();
}
