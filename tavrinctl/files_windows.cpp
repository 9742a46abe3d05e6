// The file checks of the scan on Windows: file attributes, the file's identity on its
// volume, and a trial creation.
#include "files.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "report.h"
#include "windows_support.h"

namespace tavrinctl {

namespace {

std::string file_name_of(const std::string& path)
{
    return path.substr(path.find_last_of("\\/") + 1);
}

// The volume and the file's index on it name one file, however the path is spelt.
bool same_identity(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION info[2] = {};
    const std::string* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        // No access is asked for: only the file's identity is read. Folders need the
        // backup-semantics flag to be opened at all.
        HANDLE h = CreateFileA(paths[i]->c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const BOOL ok = GetFileInformationByHandle(h, &info[i]);
        CloseHandle(h);
        if (!ok)
            return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

bool exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool is_regular_file(const std::string& path)
{
    return report_is_file(path);
}

bool is_directory(const std::string& path)
{
    return report_is_directory(path);
}

bool same_file(const std::string& a, const std::string& b)
{
    if (a == b || same_identity(a, b))
        return true;
    // File names are compared as Windows does: without regard to case.
    return !exists(a) && !exists(b) &&
           lstrcmpiA(file_name_of(a).c_str(), file_name_of(b).c_str()) == 0 &&
           same_identity(report_directory_of(a), report_directory_of(b));
}

std::string why_not_writable(const std::string& path, bool)
{
    if (path.empty())
        return "empty path";
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return std::strerror(EISDIR);
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return system_text(ERROR_ACCESS_DENIED);
        return "";
    }
    const DWORD missing = GetLastError();
    if (missing != ERROR_FILE_NOT_FOUND)
        return system_text(missing);
    // Removed again when closed.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS ? "" : system_text(error);
    }
    CloseHandle(h);
    return "";
}

}  // namespace tavrinctl
