// The GoogleTest main of the GUI tests and the helpers of gui_test.h.
// wx starts only after GoogleTest has taken its flags, and not at all when the
// tests are only listed, so that test discovery needs no display.
#include "gui_test.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace gui {

class GuiTestApp : public wxApp
{
public:
    // GoogleTest has taken its own flags; nothing else on the command line is for wx.
    bool OnInit() override { return true; }
};

void RecordExpectedAssert(const wxString& what);

namespace {

wxFrame* g_frame = nullptr;
ExpectWxAssert* g_expectedAsserts = nullptr;

void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg)
{
    const wxString what = cond + ": " + msg;
    if (g_expectedAsserts)
    {
        RecordExpectedAssert(what);
        return;
    }
    const wxScopedCharBuffer fileName = file.utf8_str();
    ADD_FAILURE_AT(fileName.data(), line)
        << "wx assertion in " << func.utf8_str().data() << ": " << what.utf8_str().data();
}

// After each test: the test's windows go, the frame hides again.
class FrameReset : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo&) override
    {
        g_frame->DestroyChildren();
        g_frame->Hide();
        ProcessEvents();
    }
};

// Counts the events of one type that any window receives while it exists: the
// release of a simulated key or button comes after everything that its press
// caused, wherever the focus or the pointer grab sent it.
class GlobalEventCounter : public wxEventFilter
{
public:
    explicit GlobalEventCounter(wxEventType type) : m_type(type) { wxEvtHandler::AddFilter(this); }
    ~GlobalEventCounter() override { wxEvtHandler::RemoveFilter(this); }
    bool WaitForOne() { return WaitFor([this] { return m_count > 0; }); }

private:
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == m_type)
            ++m_count;
        return Event_Skip;
    }
    wxEventType m_type;
    int m_count = 0;
};

} // namespace

void RecordExpectedAssert(const wxString& what)
{
    ++g_expectedAsserts->m_count;
    g_expectedAsserts->m_last = what;
}

wxFrame* TestFrame()
{
    return g_frame;
}

bool ShowTestFrame(int timeoutMs)
{
    g_frame->Show();
    g_frame->Raise();
    return WaitFor([] { return g_frame->IsShownOnScreen() && g_frame->IsActive(); },
                   timeoutMs);
}

void ProcessEvents()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        ProcessEvents();
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        // Blocks until the next event arrives, or 10 ms pass.
        wxEventLoopBase::GetActive()->DispatchTimeout(10);
    }
}

bool FocusAndWait(wxWindow* win, int timeoutMs)
{
    win->SetFocus();
    return WaitFor([win] { return wxWindow::FindFocus() == win; }, timeoutMs);
}

bool SimulateKey(int keycode, int modifiers)
{
    GlobalEventCounter released(wxEVT_KEY_UP);
    wxUIActionSimulator sim;
    return sim.Char(keycode, modifiers) && released.WaitForOne();
}

bool SimulateText(const wxString& text)
{
    // Symbols typed with Shift on the US layout of the X server, and their keys.
    static const wxString shifted = "~!@#$%^&*()_+{}|:\"<>?";
    static const wxString plain = "`1234567890-=[]\\;',./";
    for (const wxUniChar c : text)
    {
        int key = static_cast<int>(c.GetValue());
        int modifiers = 0;
        const int symbol = shifted.Find(c);
        if (symbol != wxNOT_FOUND)
        {
            key = static_cast<int>(plain[symbol].GetValue());
            modifiers = wxMOD_SHIFT;
        }
        else if (c >= 'A' && c <= 'Z')
        {
            key = key - 'A' + 'a';
            modifiers = wxMOD_SHIFT;
        }
        if (!SimulateKey(key, modifiers))
            return false;
    }
    return true;
}

bool SimulateClick(wxWindow* target, const wxPoint& where)
{
    GlobalEventCounter released(wxEVT_LEFT_UP);
    wxUIActionSimulator sim;
    // From outside the window first, so that the pointer really enters it even
    // when an earlier test left it at the same place.
    const wxRect screen = wxGetClientDisplayRect();
    return sim.MouseMove(screen.GetBottomRight()) && sim.MouseMove(target->ClientToScreen(where)) &&
           sim.MouseClick() && released.WaitForOne();
}

wxImage CaptureScreen(const wxRect& rect)
{
    const wxString file = wxFileName::CreateTempFileName("gui-capture");
    wxImage image;
    if (CaptureRootWindow(rect, file))
        image.LoadFile(file, wxBITMAP_TYPE_PNG);
    wxRemoveFile(file);
    return image;
}

EventCounter::~EventCounter()
{
    if (m_window)
        m_unbind();
}

bool EventCounter::WaitForCount(int count, int timeoutMs)
{
    return WaitFor([this, count] { return m_count >= count; }, timeoutMs);
}

void EventCounter::OnEvent(wxEvent& event)
{
    ++m_count;
    m_lastId = event.GetId();
    m_lastObject = event.GetEventObject();
    if (auto* command = dynamic_cast<wxCommandEvent*>(&event))
    {
        m_lastInt = command->GetInt();
        m_lastString = command->GetString();
    }
    event.Skip();
}

ExpectWxAssert::ExpectWxAssert()
{
    g_expectedAsserts = this;
}

ExpectWxAssert::~ExpectWxAssert()
{
    g_expectedAsserts = nullptr;
}

} // namespace gui

wxIMPLEMENT_APP_NO_MAIN(gui::GuiTestApp);

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    wxSetAssertHandler(gui::FailOnWxAssert);
#ifdef __WXGTK__
    // The tests need no accessibility bus; GTK would otherwise look for one.
    setenv("NO_AT_BRIDGE", "1", 0);
#endif
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
    {
        std::fprintf(stderr, "cannot start the GUI toolkit (is there a display?)\n");
        return 1;
    }
    // Errors logged by wx go to standard error instead of a message box.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxImage::AddHandler(new wxPNGHandler);

    int result;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        gui::g_frame = new wxFrame(nullptr, wxID_ANY, "GUI test", wxPoint(0, 0), wxSize(480, 320));
        testing::UnitTest::GetInstance()->listeners().Append(new gui::FrameReset);
        result = RUN_ALL_TESTS();
        gui::g_frame->Destroy();
        gui::ProcessEvents();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
