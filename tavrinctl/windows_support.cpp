/*
 * Makes a temporary file that removes itself on closing, and turns a Windows error code into text,
 * falling back to the bare number.
 */
#include "windows_support.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace tavrinctl {

std::FILE* temporary_file()
{
    char dir[MAX_PATH + 1] = "";
    char name[MAX_PATH + 1] = "";
    const DWORD n = GetTempPathA(sizeof dir, dir);
    if (n == 0 || n > MAX_PATH || GetTempFileNameA(dir, "tvr", 0, name) == 0)
        return nullptr;
    // _O_TEMPORARY: the file goes when its last descriptor is closed.
    const int fd = _open(name, _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
    // GetTempFileNameA has already created the file when given 0 as its number, so a failed open
    // must delete it.
    if (fd < 0) {
        DeleteFileA(name);
        return nullptr;
    }
    // On success the stream owns the descriptor, and fclose ends both.
    std::FILE* f = _fdopen(fd, "w+b");
    if (!f)
        _close(fd);
    return f;
}

std::string system_text(unsigned long code)
{
    char text[256] = "";
    // Inserts are ignored because no arguments are passed for placeholders such as %1.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' '))
        text[--n] = '\0';
    return n > 0 ? std::string(text, n) : "error " + std::to_string(code);
}

}  // namespace tavrinctl
