// The file checks of the scan on POSIX systems: stat, access, and a trial creation.
#include "files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

// Where the symbolic links at the end of a path lead, also when the last one dangles and
// writing to it would create its target; the path itself when it is no link. As many
// links are followed as the kernel follows.
std::string link_target(std::string path)
{
    constexpr int kMaxLinks = 40;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target)
            return path;
        path = target[0] == '/'
                   ? std::string(target, static_cast<size_t>(n))
                   : report_directory_of(path) + std::string(target, static_cast<size_t>(n));
    }
    return path;
}

// The files of /proc and /sys answer stat as files but are the kernel's settings and
// reports: nothing that a scan may put its data or its plot into.
bool is_kernel_file(const std::string& path)
{
    struct statfs fs;
    return ::statfs(path.c_str(), &fs) == 0 &&
           (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC);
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
    const std::string at = link_target(a);
    const std::string bt = link_target(b);
    if (a == b || at == bt || same_inode(at, bt))
        return true;
    struct stat st;
    const bool a_exists = ::stat(at.c_str(), &st) == 0;
    const bool b_exists = ::stat(bt.c_str(), &st) == 0;
    return !a_exists && !b_exists && file_name_of(at) == file_name_of(bt) &&
           same_inode(report_directory_of(at), report_directory_of(bt));
}

std::string why_not_writable(const std::string& path, bool replaced)
{
    if (path.empty())
        return "empty path";
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (is_kernel_file(path))
            return "a file of the kernel (/proc, /sys), not one to write scan results into";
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
