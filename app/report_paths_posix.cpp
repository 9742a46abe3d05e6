// Where the report files live on Linux and other POSIX systems: the XDG data directory,
// the program found through /proc, gnuplot on the PATH, and '/' between the parts.
#include "report.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

const char report_path_separator = '/';

namespace {

const char kAppDir[] = "tavrin";

bool is_directory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_executable_file(const std::string& path)
{
    return is_file(path) && ::access(path.c_str(), X_OK) == 0;
}

std::string home_dir()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const struct passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A missing home directory is a broken account, not a place to fill: nothing is
// created in its place, neither it nor the directories below it.
bool inside_missing_home(const std::string& path)
{
    std::string home = home_dir();
    while (home.size() > 1 && ends_with(home, "/"))
        home.pop_back();
    return home.size() > 1 && path.compare(0, home.size() + 1, home + "/") == 0 &&
           !is_directory(home);
}

}  // namespace

bool report_is_directory(const std::string& path)
{
    return is_directory(path);
}

bool report_is_file(const std::string& path)
{
    return is_file(path);
}

std::string report_directory_of(const std::string& file)
{
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

std::string report_user_dir()
{
    // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base = xdg && xdg[0] == '/' ? std::string(xdg) : home_dir() + "/.local/share";
    while (base.size() > 1 && ends_with(base, "/"))
        base.pop_back();
    return base + "/" + kAppDir;
}

std::string report_program_file()
{
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string report_resources_dir(const std::string& program_dir)
{
    if (is_file(program_dir + report_gp_name))
        return program_dir;
    if (ends_with(program_dir, "/bin/")) {
        const std::string shared =
            program_dir.substr(0, program_dir.size() - 4) + "share/" + kAppDir + "/";
        if (is_file(shared + report_gp_name))
            return shared;
    }
    return program_dir;
}

std::string report_find_gnuplot(const std::string& program_dir, const char* path_env)
{
    for (const char* name : {"wgnuplot", "gnuplot"})
        if (is_executable_file(program_dir + name))
            return program_dir + name;
    // Empty and relative PATH entries lead to whatever lies in the current directory;
    // a plot is no reason to run that.
    const std::string path = path_env ? path_env : "";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string dir = path.substr(start, end - start);
        if (dir[0] == '/' && is_executable_file(dir + "/gnuplot"))
            return dir + "/gnuplot";
        start = end + 1;
    }
    return "gnuplot";
}

// The data directory's parents (~/.local/share) may be missing on a fresh account.
bool report_make_directories(const std::string& path)
{
    if (inside_missing_home(path)) {
        errno = ENOENT;
        return false;
    }
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        const std::string part = path.substr(0, pos);
        if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && !is_directory(part))
            return false;
        if (pos == std::string::npos)
            break;
    }
    return is_directory(path);
}

std::string report_directory_problem(const std::string& dir)
{
    if (is_directory(dir))
        return "";
    if (inside_missing_home(dir))
        return std::strerror(ENOENT);
    std::string parent = dir;
    struct stat st;
    while (::stat(parent.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return std::strerror(errno);
        const size_t slash = parent.rfind('/');
        parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    }
    if (!S_ISDIR(st.st_mode))
        return std::strerror(ENOTDIR);
    return ::access(parent.c_str(), W_OK | X_OK) == 0 ? "" : std::strerror(errno);
}
