// Every part of wxWidgets that the tavrin window and its tests use, built against the
// cross-built MSW toolkit: a toolkit configured without one of them fails here, at
// its build, rather than later at the application's link. Run, it shows a frame with
// a check box, a yellow text entry, a spin button, a gauge that a timer fills, a PNG
// decoded from memory and a status bar:
//   wxmsw-probe.exe [CLOSE_AFTER_MS]
// It ends with 0 when the picture decoded to the pixels it was drawn with, 1 if not.

#include <wx/wx.h>
#include <wx/access.h>
#include <wx/evtloop.h>
#include <wx/eventfilter.h>
#include <wx/filename.h>
#include <wx/imagpng.h>
#include <wx/intl.h>
#include <wx/modalhook.h>
#include <wx/mstream.h>
#include <wx/process.h>
#include <wx/snglinst.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>
#include <wx/stdpaths.h>
#include <wx/tooltip.h>
#include <wx/translation.h>
#include <wx/uiaction.h>
#include <wx/valtext.h>
#include <wx/weakref.h>

// A feature that the toolkit's configuration left out still compiles in places (the
// header declares nothing, or a stub): the build fails here with its name instead.
#define TAVRIN_NEEDS(feature) static_assert(feature, #feature " is off in this wxWidgets build")
// The checks here run at compile time; the rest is a small wxWidgets program. ProbeApp::OnInit
// registers the PNG handler, has PictureDecodes test the embedded picture, and passes the result
// to ProbeFrame, which shows it in the status bar beside the sample controls. The same result is
// kept for OnRun, which turns it into the exit status once the event loop ends. Two timers in the
// frame drive the rest: one moves the gauge, the other closes the window if a time was given.
TAVRIN_NEEDS(wxUSE_UNICODE);
TAVRIN_NEEDS(wxUSE_THREADS);
TAVRIN_NEEDS(wxUSE_ACCESSIBILITY);
TAVRIN_NEEDS(wxUSE_UIACTIONSIMULATOR);
TAVRIN_NEEDS(wxUSE_INTL);
TAVRIN_NEEDS(wxUSE_SNGLINST_CHECKER);
TAVRIN_NEEDS(wxUSE_STDPATHS);
TAVRIN_NEEDS(wxUSE_TOOLTIPS);
TAVRIN_NEEDS(wxUSE_VALIDATORS);
TAVRIN_NEEDS(wxUSE_STATUSBAR);
TAVRIN_NEEDS(wxUSE_TIMER);
TAVRIN_NEEDS(wxUSE_IMAGE);
TAVRIN_NEEDS(wxUSE_LIBPNG);
TAVRIN_NEEDS(wxUSE_STREAMS);
TAVRIN_NEEDS(wxUSE_CLIPBOARD);
TAVRIN_NEEDS(wxUSE_UXTHEME);
TAVRIN_NEEDS(wxUSE_WXDIB);

namespace {

// 32x32 RGBA: a blue disc on a transparent ground with a yellow square in the middle.
const unsigned char kPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x08, 0x06, 0x00, 0x00, 0x00, 0x73, 0x7a, 0x7a,
    0xf4, 0x00, 0x00, 0x01, 0x75, 0x49, 0x44, 0x41, 0x54, 0x58, 0xc3, 0xed, 0x97, 0xad, 0x72, 0xc2,
    0x40, 0x14, 0x85, 0x3f, 0x68, 0xdf, 0xa0, 0x02, 0x87, 0xa5, 0x35, 0x75, 0xcc, 0x44, 0xa0, 0x69,
    0x99, 0x69, 0x1c, 0x22, 0xa2, 0x92, 0xc7, 0x8a, 0xac, 0xa8, 0xc0, 0xb5, 0x33, 0xcc, 0xa0, 0x2b,
    0x32, 0x83, 0xab, 0x21, 0xd8, 0xb8, 0x8a, 0x3c, 0x42, 0x7f, 0x44, 0x2f, 0x3b, 0x70, 0xb3, 0x64,
    0x49, 0x48, 0x16, 0xc3, 0xb1, 0xd9, 0xdd, 0xf3, 0xe5, 0xee, 0xee, 0xcd, 0x09, 0x5c, 0x74, 0x66,
    0x75, 0xaa, 0x0c, 0xee, 0xcf, 0x92, 0x0e, 0x30, 0x00, 0xc6, 0xc0, 0x04, 0x18, 0x02, 0x37, 0x40,
    0x0e, 0xac, 0x80, 0x05, 0xb0, 0x04, 0x36, 0x59, 0x1c, 0xfc, 0x36, 0x06, 0xd0, 0x9f, 0x25, 0x57,
    0xc0, 0x14, 0x78, 0xad, 0xc0, 0x1b, 0x01, 0xf3, 0x2c, 0x0e, 0xbe, 0x4f, 0x02, 0xe8, 0xcf, 0x92,
    0x5b, 0xe0, 0x43, 0xde, 0xb4, 0xaa, 0x72, 0x60, 0x94, 0xc5, 0x41, 0x7a, 0x68, 0x40, 0xd7, 0x61,
    0xfe, 0x04, 0xac, 0x6b, 0x9a, 0x23, 0xf3, 0xd6, 0xb2, 0x4e, 0xb5, 0x0a, 0xc8, 0xa4, 0xb7, 0x9a,
    0xc6, 0x36, 0x85, 0x59, 0x1c, 0xbc, 0x1f, 0x05, 0x20, 0x65, 0x5f, 0x37, 0x68, 0xbe, 0xd5, 0x9d,
    0xde, 0x8e, 0x02, 0x80, 0x1c, 0xb8, 0x2f, 0xea, 0x97, 0xbd, 0x4c, 0x39, 0xd0, 0xdb, 0x3d, 0x98,
    0xb6, 0x33, 0x30, 0x6d, 0xc9, 0x1c, 0x59, 0x77, 0x7a, 0xb0, 0x02, 0x72, 0xcf, 0x7f, 0x5a, 0x32,
    0xdf, 0x55, 0x77, 0xdb, 0x27, 0xae, 0xd5, 0x83, 0x81, 0x6b, 0xe6, 0xe7, 0x73, 0xe4, 0x5c, 0xfd,
    0xfe, 0xc5, 0xd9, 0x2e, 0x06, 0x40, 0x0a, 0xc5, 0x2d, 0x18, 0x7b, 0x78, 0xfb, 0x3d, 0x1f, 0x0d,
    0x30, 0xf1, 0x04, 0x60, 0x7c, 0x34, 0xc0, 0xd0, 0x13, 0x80, 0xf1, 0xd1, 0x00, 0x6d, 0x9d, 0x7e,
    0x2d, 0xe3, 0xa3, 0x01, 0x72, 0x4f, 0x00, 0xc6, 0x47, 0x03, 0xac, 0x3c, 0x01, 0x18, 0x1f, 0x0d,
    0xb0, 0xf0, 0x04, 0x60, 0x7c, 0x34, 0xc0, 0xd2, 0x13, 0x80, 0xf1, 0xd1, 0x8d, 0x68, 0xe3, 0x9a,
    0x79, 0x44, 0x93, 0x39, 0x46, 0xc6, 0x67, 0xaf, 0x02, 0xd2, 0x1e, 0xdd, 0xad, 0xee, 0x34, 0x45,
    0xbb, 0x71, 0xcd, 0xf6, 0x31, 0x9a, 0xd3, 0xde, 0x6d, 0xc8, 0x65, 0x7d, 0xa3, 0x02, 0x80, 0x7c,
    0x2a, 0x47, 0x2d, 0x01, 0x8c, 0x74, 0x46, 0xb4, 0x46, 0x32, 0x09, 0x0d, 0x61, 0xc3, 0xe6, 0xa1,
    0x2d, 0x1b, 0x96, 0x86, 0xd2, 0x06, 0x63, 0x99, 0x35, 0x8e, 0x39, 0x01, 0x04, 0xe2, 0x7c, 0xa9,
    0x18, 0xcc, 0x76, 0xf4, 0xa8, 0x7e, 0x3b, 0x22, 0xfe, 0xe3, 0x57, 0x5a, 0x36, 0xa8, 0xee, 0x9f,
    0xd1, 0x03, 0xf0, 0x48, 0x03, 0x7f, 0x46, 0x17, 0xfd, 0x01, 0xa9, 0x70, 0x6e, 0x2b, 0x8b, 0x5d,
    0x37, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// PNG is lossless, so colours are compared exactly at sample points: the corner must be fully
// transparent, the centre opaque with the square's colour, and (16, 6) must have the disc's
// colour. The PNG handler has to be registered before this is called, or the image does not load
// and the result is false.
bool PictureDecodes()
{
    wxMemoryInputStream in(kPicture, sizeof kPicture);
    wxImage image(in, wxBITMAP_TYPE_PNG);
    // The size and alpha tests come first because the pixel getters below need a valid image,
    // coordinates inside it and an alpha channel.
    if (!image.IsOk() || image.GetWidth() != 32 || image.GetHeight() != 32 || !image.HasAlpha())
        return false;
    return image.GetAlpha(0, 0) == 0 && image.GetAlpha(16, 16) == 255 &&
           image.GetRed(16, 16) == 240 && image.GetGreen(16, 16) == 192 &&
           image.GetBlue(16, 16) == 32 && image.GetRed(16, 6) == 30 &&
           image.GetGreen(16, 6) == 100 && image.GetBlue(16, 6) == 200;
}

class NamedAccessible : public wxAccessible
{
public:
    explicit NamedAccessible(wxWindow* win) : wxAccessible(win) {}
    wxAccStatus GetName(int childId, wxString* name) override
    {
        // wxACC_SELF stands for the control itself. For a child element, wxACC_NOT_IMPLEMENTED
        // leaves the answer to the standard handling.
        if (childId != wxACC_SELF)
            return wxACC_NOT_IMPLEMENTED;
        *name = "probe";
        return wxACC_OK;
    }
};

class CountingFilter : public wxEventFilter
{
public:
    // Event_Skip lets the event go on to its normal handlers, so counting does not change what the
    // program does.
    int FilterEvent(wxEvent&) override { ++events; return Event_Skip; }
    int events = 0;
};

class BoxHook : public wxModalDialogHook
{
protected:
    // wxID_NONE lets the dialog appear as usual; another value would be returned as the dialog's
    // result without showing it.
    int Enter(wxDialog*) override { return wxID_NONE; }
    void Exit(wxDialog*) override {}
};

class ProbeFrame : public wxFrame
{
public:
    // The picture's result is passed in, not tested again here. A closeAfterMs of zero or less
    // leaves the window open until the user closes it.
    ProbeFrame(bool pictureOk, long closeAfterMs)
        : wxFrame(nullptr, wxID_ANY, "wxMSW probe", wxDefaultPosition, wxSize(420, 300))
    {
        // The bar has to exist before SetStatusText is called. Field 0 keeps the picture's result,
        // while field 1 is rewritten by OnTick.
        CreateStatusBar(2);
        SetStatusText(pictureOk ? "PNG decoded" : "PNG NOT decoded", 0);

        auto* panel = new wxPanel(this);
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* box = new wxStaticBoxSizer(new wxStaticBox(panel, wxID_ANY, "Controls"), wxVERTICAL);
        auto* grid = new wxFlexGridSizer(2, 5, 5);

        auto* check = new wxCheckBox(panel, wxID_ANY, "Checked");
        check->SetValue(true);
        check->SetToolTip("a check box");
        // The window takes ownership of the accessible object and deletes it.
        check->SetAccessible(new NamedAccessible(check));
        grid->Add(check);
        grid->Add(new wxStaticText(panel, wxID_ANY, "Text:"));

        // The validator keeps the address of m_digits, not a copy of its text, so this has to be a
        // member and not a local of the constructor. The entry itself is created empty, as its
        // value comes through the validator.
        m_digits = "123";
        auto* entry = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                     wxSize(120, -1), 0, wxTextValidator(wxFILTER_DIGITS, &m_digits));
        entry->SetBackgroundColour(*wxYELLOW);
        grid->Add(entry);
        m_spin = new wxSpinButton(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
        m_spin->SetRange(0, 10);
        grid->Add(m_spin);

        grid->Add(new wxSpinCtrl(panel, wxID_ANY, "5"));
        grid->Add(new wxButton(panel, wxID_OK, "Button"));

        m_gauge = new wxGauge(panel, wxID_ANY, 100, wxDefaultPosition, wxSize(150, -1));
        grid->Add(m_gauge);
        // PictureDecodes read its own stream to the end, so the bitmap is decoded from a new one
        // over the same bytes.
        wxMemoryInputStream in(kPicture, sizeof kPicture);
        grid->Add(new wxStaticBitmap(panel, wxID_ANY, wxBitmap(wxImage(in, wxBITMAP_TYPE_PNG))));

        box->Add(grid, 0, wxALL, 5);
        top->Add(box, 1, wxEXPAND | wxALL, 5);
        panel->SetSizer(top);
        TransferDataToWindow();

        // A wxTimer without an owner sends its events to itself, so binding on the timer object
        // keeps the two timers apart without identifiers.
        m_timer.Bind(wxEVT_TIMER, &ProbeFrame::OnTick, this);
        m_timer.Start(50);
        if (closeAfterMs > 0) {
            // Closing the frame, the application's last top-level window, also ends the event
            // loop, and OnRun then gives the exit status.
            m_closer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Close(); });
            m_closer.StartOnce(int(closeAfterMs));
        }
    }

private:
    void OnTick(wxTimerEvent&)
    {
        // The remainder is taken with 105, not 100, so that the full mark is shown: 95 goes to
        // 100, then 105 wraps to 0. A sweep has 21 steps, about a second at 50 ms each.
        m_gauge->SetValue((m_gauge->GetValue() + 5) % 105);
        SetStatusText(wxString::Format("gauge %d", m_gauge->GetValue()), 1);
    }

    wxString m_digits;
    // Set before m_timer starts, because OnTick uses it without a null check.
    wxGauge* m_gauge = nullptr;
    // A weak reference turns null by itself when the button is destroyed, unlike the plain pointer
    // above.
    wxWeakRef<wxSpinButton> m_spin;
    // As members, the timers stop when the frame is destroyed, so no tick reaches a frame that is
    // gone.
    wxTimer m_timer;
    wxTimer m_closer;
};

// Parts that the window uses but that are not shown: referenced from a path the
// program does not take when run, so that they are linked all the same.
void LinkOnly(wxFrame* frame)
{
    wxLocale locale;
    locale.Init(wxLANGUAGE_DEFAULT, wxLOCALE_DONT_LOAD_DEFAULT);
    auto* translations = new wxTranslations;
    // The wxTranslations object now belongs to wxWidgets; the local pointer is used below just to
    // add a catalog.
    wxTranslations::Set(translations);
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(
        wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath());
    translations->AddCatalog("tavrin");
    wxSingleInstanceChecker single("tavrin-probe");
    if (single.IsAnotherRunning())
        wxLogError("already running");
    // The frame handles no end-of-process event, so the object deletes itself when the command
    // ends.
    auto* process = new wxProcess(frame);
    process->Redirect();
    wxExecute("cmd /c exit 0", wxEXEC_ASYNC, process);
    wxUIActionSimulator sim;
    sim.MouseMove(frame->GetScreenPosition());
    sim.MouseClick();
    sim.Char(WXK_RETURN);
    wxMessageBox(wxGetOsDescription(), "probe", wxOK, frame);
    wxDialog dialog(frame, wxID_ANY, "dialog");
    dialog.ShowModal();
    BoxHook hook;
    hook.Register();
    CountingFilter filter;
    wxEvtHandler::AddFilter(&filter);
    wxScreenDC dc;
    wxLogMessage("%d %d", dc.GetSize().x, wxGetDisplaySize().x);
    wxGUIEventLoop loop;
    // Makes the loop the active one for this scope and puts the earlier one back on leaving it.
    wxEventLoopActivator activate(&loop);
    // CreateTempFileName creates the file as well as naming it, so it is removed at once.
    wxRemoveFile(wxFileName::CreateTempFileName("probe"));
    // SetActiveTarget hands back the previous log target, which the caller then owns and has to
    // delete.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxCreateDynamicObject("wxFrame");
}

class ProbeApp : public wxApp
{
public:
    bool OnInit() override
    {
        // Has to come before both decodes, the one in PictureDecodes and the one in the frame's
        // constructor. wxImage owns the handler from here on.
        wxImage::AddHandler(new wxPNGHandler);
        m_pictureOk = PictureDecodes();
        long closeAfterMs = 0;
        // An argument that is not wholly a number, such as 12x, counts as 0, and the window stays
        // open.
        if (argc > 1 && !argv[1].ToLong(&closeAfterMs))
            closeAfterMs = 0;
        auto* frame = new ProbeFrame(m_pictureOk, closeAfterMs);
        frame->Show();
        if (argc > 100)
            LinkOnly(frame);
        // True is returned even when the picture failed, since false would end the program before
        // the window could show the result.
        return true;
    }

    // A nonzero status from the event loop wins. Otherwise the picture decides: 0 if it decoded, 1
    // if not.
    int OnRun() override
    {
        const int status = wxApp::OnRun();
        return status != 0 ? status : m_pictureOk ? 0 : 1;
    }

private:
    bool m_pictureOk = false;
};

} // namespace

// Defines the program's entry point, which creates the ProbeApp, so it stands outside the unnamed
// namespace.
wxIMPLEMENT_APP(ProbeApp);
