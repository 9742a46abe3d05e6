// Support for GUI tests: the hidden parent frame, bounded waits on the event
// loop, an event counter, simulated keys and clicks, and wx assertions turned
// into test failures. The GoogleTest main of tavrin_gui_test_main starts the
// wx application; a test binary links it instead of gtest_main and registers
// its cases with tavrin_add_gui_test (GuiTest.cmake).
#pragma once

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/string.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <functional>

namespace gui {

// The parent frame of every GUI test. It stays hidden unless a test shows it for
// simulated input; its children are destroyed and it is hidden after each test.
wxFrame* TestFrame();

// Shows the test frame and waits until it is on screen, so that real input reaches it.
bool ShowTestFrame(int timeoutMs = 5000);

// Processes the events that are already waiting, without blocking.
void ProcessEvents();

// Runs the event loop until done() holds or timeoutMs pass; returns done().
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000);

// Gives win the focus and waits until it has it.
bool FocusAndWait(wxWindow* win, int timeoutMs = 5000);

// Presses and releases one key (with wxMOD_* modifiers) through the toolkit's
// input simulator, into the window that has the focus. Returns once the key's
// release has been handled, so everything that the key caused has been too.
bool SimulateKey(int keycode, int modifiers = 0);

// Types text into the window that has the focus, waiting for each key as above.
bool SimulateText(const wxString& text);

// Clicks the left button at a point of target's client area and returns once
// the button's release has been handled.
bool SimulateClick(wxWindow* target, const wxPoint& where);

// What the screen shows in rect (screen coordinates), read from the X server by
// ImageMagick's import; an image that is not IsOk() if that fails.
wxImage CaptureScreen(const wxRect& rect);

// Counts the events of one type that reach a window (and records the last one
// if it is a command event). The events go on to other handlers.
class EventCounter
{
public:
    template <typename Tag>
    EventCounter(wxWindow* win, const Tag& type) : m_window(win)
    {
        win->Bind(type, &EventCounter::OnEvent, this);
        m_unbind = [this, type] { m_window->Unbind(type, &EventCounter::OnEvent, this); };
    }
    ~EventCounter();
    EventCounter(const EventCounter&) = delete;
    EventCounter& operator=(const EventCounter&) = delete;

    int GetCount() const { return m_count; }
    void Clear() { m_count = 0; }
    bool WaitForCount(int count, int timeoutMs = 5000);

    int LastId() const { return m_lastId; }
    int LastInt() const { return m_lastInt; }
    const wxString& LastString() const { return m_lastString; }
    wxObject* LastObject() const { return m_lastObject; }

private:
    void OnEvent(wxEvent& event);

    wxWeakRef<wxWindow> m_window;
    std::function<void()> m_unbind;
    int m_count = 0;
    int m_lastId = 0;
    int m_lastInt = 0;
    wxString m_lastString;
    wxObject* m_lastObject = nullptr;
};

// While one exists, wx assertions are recorded here instead of failing the test.
class ExpectWxAssert
{
public:
    ExpectWxAssert();
    ~ExpectWxAssert();
    ExpectWxAssert(const ExpectWxAssert&) = delete;
    ExpectWxAssert& operator=(const ExpectWxAssert&) = delete;

    int GetCount() const { return m_count; }
    // "condition: message" of the last assertion.
    const wxString& Last() const { return m_last; }

private:
    friend void RecordExpectedAssert(const wxString& what);
    int m_count = 0;
    wxString m_last;
};

} // namespace gui
