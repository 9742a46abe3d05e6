// A window program of Windows starts without a console. Started from a terminal, it
// writes its log lines there all the same; started from the Start menu, it opens none.
// Linked into the window programs only, it runs before main so that no line is lost.
#include <windows.h>

#include <cstdio>

namespace {

// Whether the stream goes to a file or pipe that the starter chose (tavrin.exe 2>log):
// it stays there.
bool Redirected(DWORD stream)
{
    const HANDLE handle = GetStdHandle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

struct ParentConsole {
    ParentConsole()
    {
        const bool out = Redirected(STD_OUTPUT_HANDLE);
        const bool err = Redirected(STD_ERROR_HANDLE);
        // AttachConsole fails when the parent has none, as Explorer has not.
        if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS))
            return;
        if (!out && std::freopen("CONOUT$", "w", stdout))
            std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
        if (!err && std::freopen("CONOUT$", "w", stderr))
            std::setvbuf(stderr, nullptr, _IONBF, 0);
    }
};

const ParentConsole parentConsole;

}  // namespace
