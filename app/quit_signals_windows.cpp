// Ctrl-C, Ctrl-Break and closing the console that the program writes its log to end it
// as Quit does, as SIGINT and SIGTERM do on Linux.
#include <windows.h>

#include "gui.h"

namespace {

// The system ends the process when the handler of a closed console returns; this gives
// the window the time to close and end the log, as the system waits about five seconds.
constexpr DWORD kCloseGraceMs = 4500;

void RequestQuitOfMainFrame()
{
    for (wxWindow* window : wxTopLevelWindows) {
        if (MainFrame* frame = dynamic_cast<MainFrame*>(window)) {
            frame->RequestQuit();
            return;
        }
    }
}

// Runs on a thread that the system starts for the event: the request goes to the
// window's thread, the only one that may touch the window.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    wxAppConsole* app = wxTheApp;
    if (!app)
        return FALSE;
    app->CallAfter([] { RequestQuitOfMainFrame(); });
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(kCloseGraceMs);
    return TRUE;
}

}  // namespace

void InstallQuitSignals(wxApp&)
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
