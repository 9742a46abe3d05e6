// FloatSpinCtrl: a text entry with an up/down arrow part for entering a double
// value, with range, increment, printf-style display, snapping to a grid of
// increments, keyboard steps, and an update event for user changes.
// FloatSpinText is its text part.
#pragma once

#include <wx/control.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

class FloatSpinText;

// Sent instead of the update event when a typed number lies outside the range and the
// control refuses such numbers (SetRefuseOutOfRange); its string is the refused text.
wxDECLARE_EVENT(wxEVT_FLOATSPIN_OUT_OF_RANGE, wxCommandEvent);

class FloatSpinCtrl : public wxControl
{
public:
    enum formatType
    {
        formatFixed = 0,
        formatExponential = 1,
        formatGeneral = 2
    };

    FloatSpinCtrl() { Init(); }
    FloatSpinCtrl(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                  long style = 0, double min = 0.0, double max = 100.0, double initial = 0.0,
                  double inc = 1.0, int digits = -1, const wxString& name = "FloatSpinCtrl")
    {
        Init();
        Create(parent, id, value, pos, size, style, min, max, initial, inc, digits, name);
    }
    ~FloatSpinCtrl() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = 0, double min = 0.0, double max = 100.0, double initial = 0.0,
                double inc = 1.0, int digits = -1, const wxString& name = "FloatSpinCtrl");

    double GetValue() const { return m_value; }
    const wxString& GetFormat() const { return m_format; }
    int GetDigits() const { return m_digits; }

    // Ignores values outside the range; never sends the update event.
    virtual void SetValue(double value);
    // Takes text that reads as a number; shows any other text only when forced.
    virtual void SetValue(const wxString& text, bool force);
    virtual void SetDefaultValue();
    virtual bool HasRange() const;
    virtual bool InRange(double value) const;
    // Takes the typed text into the value.
    virtual void SyncSpinToText(bool sendEvent, bool force);

    void SetRange(double min, double max);
    void SetIncrement(double inc);
    void SetDigits(int digits, formatType fmt);
    void SetFormat(const wxString& format);
    void SetDefaultValue(double value);
    void SetSnapToTicks(bool snap);
    // A typed number outside the range goes back to the current value instead of
    // being brought to the nearer end.
    void SetRefuseOutOfRange(bool refuse) { m_refuseOutOfRange = refuse; }
    // What a screen reader calls the entry; it also hears the value, range and step.
    void SetAccessibleName(const wxString& name);
    void DoSendEvent();

    bool SetFont(const wxFont& font) override;
    wxFont GetFont() const;
    bool SetBackgroundColour(const wxColour& colour) override;
    wxColour GetBackgroundColour() const;
    bool SetForegroundColour(const wxColour& colour) override;
    wxColour GetForegroundColour() const;
    wxSize GetMinSize() const override;
    void SetFocus() override;
    // The text and the arrows go with the control, so neither looks usable when it is not.
    bool Enable(bool enable = true) override;

    // Called by the text part for every character event.
    void OnChar(wxKeyEvent& event);

protected:
    void OnSpinUp(wxSpinEvent& event);
    void OnSpinDown(wxSpinEvent& event);
    void OnTextEnter(wxCommandEvent& event);
    void OnFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);

    wxSize DoGetBestSize() const override;
    void DoSetSize(int x, int y, int width, int height, int sizeFlags) override;
#if wxUSE_TOOLTIPS
    void DoSetToolTip(wxToolTip* tip) override;
#endif

private:
    friend class FloatSpinText;

    void Init();
    void StepArrow(double step);
    void StepKey(double step);
    void NavigateFromTab(const wxKeyEvent& key);
    int TextFitWidth() const;
    void FitToText();
    void DescribeForScreenReaders();

    // A weak reference, so that the arrow part may be destroyed before the control.
    wxWeakRef<wxSpinButton> m_spinButton;
    FloatSpinText* m_textCtrl;
    double m_min;
    double m_max;
    double m_value;
    double m_defaultValue;
    double m_increment;
    int m_digits;
    bool m_snapToTicks;
    bool m_refuseOutOfRange;
    wxString m_format;

    wxDECLARE_DYNAMIC_CLASS(FloatSpinCtrl);
    wxDECLARE_EVENT_TABLE();
};

// The text part: filters typed characters and hands keys and focus loss to its owner.
class FloatSpinText : public wxTextCtrl
{
public:
    // parent must be the owning FloatSpinCtrl.
    FloatSpinText(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                  const wxSize& size, long style, const wxValidator& validator,
                  const wxString& name);
    ~FloatSpinText() override;

private:
    friend class FloatSpinCtrl;

    void OnChar(wxKeyEvent& event);
    void OnKillFocus(wxFocusEvent& event);

    FloatSpinCtrl* m_spinCtrl;

    wxDECLARE_EVENT_TABLE();
};
