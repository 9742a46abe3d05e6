// One window per desktop session on Windows: the first start holds a mutex in the
// session's own namespace ("Local\", so another user's session has its own); a later
// start finds it held, brings the first start's window forward and ends. The window is
// the top-level window of another process running this same program file.
#include "single_window.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

HANDLE desktopMutex;

std::wstring ProgramFile(HANDLE process)
{
    wchar_t path[MAX_PATH * 2];
    DWORD size = static_cast<DWORD>(sizeof path / sizeof path[0]);
    if (!QueryFullProcessImageNameW(process, 0, path, &size))
        return L"";
    return std::wstring(path, size);
}

struct Search {
    std::wstring program;
    DWORD self;
    HWND found;
};

BOOL CALLBACK LookAtWindow(HWND window, LPARAM data)
{
    Search& search = *reinterpret_cast<Search*>(data);
    if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr)
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search.self)
        return TRUE;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return TRUE;
    const bool same = _wcsicmp(ProgramFile(process).c_str(), search.program.c_str()) == 0;
    CloseHandle(process);
    if (!same)
        return TRUE;
    search.found = window;
    return FALSE;
}

HWND FirstStartsWindow()
{
    Search search{ProgramFile(GetCurrentProcess()), GetCurrentProcessId(), nullptr};
    if (search.program.empty())
        return nullptr;
    EnumWindows(LookAtWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

DesktopClaim ClaimDesktopWindow(const std::string& name, std::function<void()>)
{
    const std::string mutexName = "Local\\" + name;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    if (!mutex)
        return DesktopClaim::Unshared;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        desktopMutex = mutex;
        return DesktopClaim::Claimed;
    }
    CloseHandle(mutex);
    // Its window may not be shown yet, or it may be closing: then this start opens its own.
    const HWND window = FirstStartsWindow();
    if (!window)
        return DesktopClaim::Unshared;
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    // This start is the program the user just started, so Windows lets it hand the
    // foreground on.
    SetForegroundWindow(window);
    return DesktopClaim::HandedOver;
}

void ReleaseDesktopWindow()
{
    if (desktopMutex)
        CloseHandle(desktopMutex);
    desktopMutex = nullptr;
}
