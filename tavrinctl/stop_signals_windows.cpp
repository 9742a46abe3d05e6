// Ctrl-C and Ctrl-Break as a request to stop, taken only while the command waits. The
// console runs the handler on a thread of its own, so it only sets a flag and wakes the
// wait; the command ends at its next look at the flag.
#include "stop_signals.h"

#include <windows.h>

#include <atomic>

namespace tavrinctl {

namespace {

std::atomic<bool> stop_came{false};
HANDLE stop_event = nullptr;

BOOL WINAPI on_console_event(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;  // closing the console, logging off: the system's own handling
    stop_came = true;
    if (stop_event)
        SetEvent(stop_event);
    return TRUE;
}

}  // namespace

struct StopSignals::Saved {};

StopSignals::StopSignals() : saved_(new Saved)
{
    stop_came = false;
    stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopSignals::~StopSignals()
{
    SetConsoleCtrlHandler(on_console_event, FALSE);
    if (stop_event)
        CloseHandle(stop_event);
    stop_event = nullptr;
}

bool StopSignals::requested() const
{
    return stop_came;
}

void StopSignals::wait(unsigned ms, pollfd*, size_t)
{
    if (stop_came)
        return;
    const DWORD limit = ms == kWaitNoLimit ? INFINITE : ms;
    if (stop_event)
        WaitForSingleObject(stop_event, limit);
    else
        Sleep(limit);
}

}  // namespace tavrinctl
