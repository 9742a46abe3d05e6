// Where the report files live on Windows: the user's application data folder, the
// program's own folder, wgnuplot.exe beside the program first, and '\' between the parts.
#include "report.h"

#include <windows.h>

#include <shlobj.h>

#include <cerrno>
#include <cstring>
#include <string>

const char report_path_separator = '\\';

namespace {

const char kAppDir[] = "tavrin";

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

// "C:\..." or "\\server\share\...": a path that does not depend on the current drive
// or folder.
bool is_absolute(const std::string& path)
{
    const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') ||
                                            (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && is_separator(path[2]);
    const bool unc = path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]);
    return drive || unc;
}

DWORD attributes_of(const std::string& path)
{
    return GetFileAttributesA(path.c_str());
}

bool is_executable_file(const std::string& path)
{
    return report_is_file(path);
}

std::string without_trailing_separators(std::string path)
{
    while (path.size() > 3 && is_separator(path.back()))
        path.pop_back();
    return path;
}

// Where the path's own folders begin: after "C:\" or after "\\server\share\".
size_t root_length(const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return path.size() >= 3 && is_separator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        size_t at = path.find_first_of("\\/", 2);           // end of the server
        at = at == std::string::npos ? at : path.find_first_of("\\/", at + 1);  // of the share
        return at == std::string::npos ? path.size() : at + 1;
    }
    return is_separator(path[0]) ? 1 : 0;
}

}  // namespace

bool report_is_directory(const std::string& path)
{
    const DWORD a = attributes_of(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool report_is_file(const std::string& path)
{
    const DWORD a = attributes_of(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

std::string report_directory_of(const std::string& file)
{
    const size_t slash = file.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".\\") : file.substr(0, slash + 1);
}

// %APPDATA% names the roaming application data folder of the user; where it is not set
// (a service, a stripped environment), the shell says where the folder is.
std::string report_user_dir()
{
    const char* env = std::getenv("APPDATA");
    std::string base = env && is_absolute(env) ? std::string(env) : std::string();
    if (base.empty()) {
        char folder[MAX_PATH] = "";
        if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) == S_OK)
            base = folder;
    }
    if (base.empty())
        return kAppDir;
    return without_trailing_separators(base) + "\\" + kAppDir;
}

std::string report_program_file()
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0)
            return "";
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);  // cut short: try a longer buffer
    }
}

std::string report_resources_dir(const std::string& program_dir)
{
    if (report_is_file(program_dir + report_gp_name))
        return program_dir;
    const std::string bin = "\\bin\\";
    if (program_dir.size() > bin.size() &&
        program_dir.compare(program_dir.size() - bin.size(), bin.size(), bin) == 0) {
        const std::string shared = program_dir.substr(0, program_dir.size() - bin.size() + 1) +
                                   "share\\" + kAppDir + "\\";
        if (report_is_file(shared + report_gp_name))
            return shared;
    }
    return program_dir;
}

std::string report_find_gnuplot(const std::string& program_dir, const char* path_env)
{
    for (const char* name : {"wgnuplot.exe", "gnuplot.exe"})
        if (is_executable_file(program_dir + name))
            return program_dir + name;
    // Relative PATH entries lead to whatever lies in the current folder; a plot is no
    // reason to run that.
    const std::string path = path_env ? path_env : "";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(';', start);
        if (end == std::string::npos)
            end = path.size();
        std::string dir = path.substr(start, end - start);
        // PATH entries may be quoted when they hold a ';'.
        if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
            dir = dir.substr(1, dir.size() - 2);
        if (is_absolute(dir)) {
            const std::string program = without_trailing_separators(dir) + "\\gnuplot.exe";
            if (is_executable_file(program))
                return program;
        }
        start = end + 1;
    }
    return "gnuplot";
}

// Every missing folder of the path, from its root on.
bool report_make_directories(const std::string& path)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    for (size_t pos = path.find_first_of("\\/", root_length(path));;
         pos = path.find_first_of("\\/", pos + 1)) {
        const std::string part = path.substr(0, pos);
        if (part.size() > root_length(path) && !report_is_directory(part) &&
            !CreateDirectoryA(part.c_str(), nullptr)) {
            const DWORD error = GetLastError();
            if (!report_is_directory(part)) {
                errno = error == ERROR_ACCESS_DENIED ? EACCES
                        : error == ERROR_ALREADY_EXISTS ? ENOTDIR
                        : error == ERROR_PATH_NOT_FOUND ? ENOENT
                                                        : EIO;
                return false;
            }
        }
        if (pos == std::string::npos)
            break;
    }
    if (!report_is_directory(path)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::string report_directory_problem(const std::string& dir)
{
    if (report_is_directory(dir))
        return "";
    std::string parent = without_trailing_separators(dir);
    while (attributes_of(parent) == INVALID_FILE_ATTRIBUTES) {
        const size_t slash = parent.find_last_of("\\/");
        if (slash == std::string::npos || slash + 1 <= root_length(parent)) {
            parent = slash == std::string::npos ? "." : parent.substr(0, slash + 1);
            break;
        }
        parent = parent.substr(0, slash);
    }
    if (!report_is_directory(parent))
        return std::strerror(attributes_of(parent) == INVALID_FILE_ATTRIBUTES ? ENOENT : ENOTDIR);
    return "";
}
