// The file checks of the scan on POSIX systems: stat, access, and a trial creation.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report.h"

namespace tavrinctl {

namespace {

std::string file_name_of(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

bool same_inode(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool is_regular_file(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_file(const std::string& a, const std::string& b)
{
    if (a == b || same_inode(a, b))
        return true;
    struct stat st;
    const bool a_exists = ::stat(a.c_str(), &st) == 0;
    const bool b_exists = ::stat(b.c_str(), &st) == 0;
    return !a_exists && !b_exists && file_name_of(a) == file_name_of(b) &&
           same_inode(report_directory_of(a), report_directory_of(b));
}

std::string why_not_writable(const std::string& path, bool replaced)
{
    if (path.empty())
        return "empty path";
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return std::strerror(EISDIR);
        if (::access(path.c_str(), W_OK) != 0)
            return std::strerror(errno);
        const bool regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (replaced && regular && ::access(report_directory_of(path).c_str(), W_OK | X_OK) != 0)
            return std::strerror(errno);
        return "";
    }
    if (errno != ENOENT)
        return std::strerror(errno);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? "" : std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return "";
}

}  // namespace tavrinctl
