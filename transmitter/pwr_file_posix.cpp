// The power scan data file on POSIX systems: a new file written beside the old one
// takes its place in one rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A new file beside the data file, named so that neither another scan of this process
// nor one of another process picks the same. Its descriptor, or -1 with errno set.
int create_temporary_beside(const std::string& path, std::string* temp_path)
{
    static unsigned serial = 0;
    const size_t slash = path.rfind('/');
    const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp_path = prefix + ".tavrin-pwr-" + std::to_string(::getpid()) + "-" +
                     std::to_string(serial++) + ".tmp";
        const int fd = ::open(temp_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Two scans may share one data file, and a plot may read it at any moment: the lines
// go to a new file that then takes the old one's place in one step, so that a reader
// finds the old file or the new one, never a mix and never a half-written file.
int replace_file(const tavrin_pwr_scan* scan, const char* path, const struct stat* old)
{
    // An existing file that may not be written is left alone, as a plain write would.
    if (old && ::access(path, W_OK) != 0)
        return data_file_error(errno);
    std::string temp;
    const int fd = create_temporary_beside(path, &temp);
    if (fd < 0)
        return data_file_error(errno);
    if (old)
        ::fchmod(fd, old->st_mode & 07777);
    std::FILE* f = ::fdopen(fd, "w");
    if (!f) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return data_file_error(error);
    }
    const bool written = tavrin_pwr_write_lines(scan, f);
    int error = errno;
    const bool closed = std::fclose(f) == 0;
    if (!closed)
        error = errno;
    if (written && closed && ::rename(temp.c_str(), path) == 0)
        return 0;
    if (written && closed)
        error = errno;
    ::unlink(temp.c_str());
    return data_file_error(error);
}
}  // namespace

int tavrin_pwr_write_file(const tavrin_pwr_scan* scan, const char* path)
{
    struct stat st;
    const bool exists = ::lstat(path, &st) == 0;
    if (!exists || S_ISREG(st.st_mode))
        return replace_file(scan, path, exists ? &st : nullptr);
    // A FIFO, a device or a link is written where it leads; renaming over it would
    // put a file in its place.
    std::FILE* f = std::fopen(path, "w");
    if (!f)
        return data_file_error(errno);
    const bool written = tavrin_pwr_write_lines(scan, f);
    if (std::fclose(f) != 0 || !written)
        return data_file_error(errno);
    return 0;
}
