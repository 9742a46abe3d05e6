// The power scan data file on Windows: a new file written beside the old one takes its
// place in one move, so that a reader finds the old file or the new one, never a mix.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tavrin_pwr_internal.h"

namespace {

int data_file_error(int error)
{
    return tavrin_pwr_file_error(std::strerror(error));
}

// The system's text of a failed Windows call, without its line end.
int system_error(DWORD code)
{
    char text[256] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' '))
        text[--n] = '\0';
    return tavrin_pwr_file_error(text);
}

// A new file beside the data file, named so that neither another scan of this process
// nor one of another process picks the same. Its descriptor, or -1 with errno set.
int create_temporary_beside(const std::string& path, std::string* temp_path)
{
    static unsigned serial = 0;
    const size_t slash = path.find_last_of("\\/");
    const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp_path = prefix + ".tavrin-pwr-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(serial++) + ".tmp";
        const int fd = _open(temp_path->c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT |
                                                     _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

int replace_file(const tavrin_pwr_scan* scan, const char* path, bool exists)
{
    // An existing file that may not be written (read-only) is left alone, as a plain
    // write would.
    if (exists && _access(path, 2) != 0)
        return data_file_error(errno);
    std::string temp;
    const int fd = create_temporary_beside(path, &temp);
    if (fd < 0)
        return data_file_error(errno);
    std::FILE* f = _fdopen(fd, "w");
    if (!f) {
        const int error = errno;
        _close(fd);
        _unlink(temp.c_str());
        return data_file_error(error);
    }
    const bool written = tavrin_pwr_write_lines(scan, f);
    int error = errno;
    const bool closed = std::fclose(f) == 0;
    if (!closed)
        error = errno;
    if (!written || !closed) {
        _unlink(temp.c_str());
        return data_file_error(error);
    }
    if (MoveFileExA(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    const DWORD code = GetLastError();
    _unlink(temp.c_str());
    return system_error(code);
}

}  // namespace

int tavrin_pwr_write_file(const tavrin_pwr_scan* scan, const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists || !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return replace_file(scan, path, exists);
    // A device (NUL, a console) is written where it leads; a folder fails as it should.
    std::FILE* f = std::fopen(path, "w");
    if (!f)
        return data_file_error(errno);
    const bool written = tavrin_pwr_write_lines(scan, f);
    if (std::fclose(f) != 0 || !written)
        return data_file_error(errno);
    return 0;
}
