// The power scan report files: the user's data directory, the program directory, the
// gnuplot configuration script written at every start, and the plot command.
#include "report.h"

#include "log.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string report_dat;
std::string report_cmd;
std::vector<std::string> report_argv;

const char report_dat_name[] = "tavrin-pwr.dat";
const char report_conf_name[] = "tavrin-pwr.conf";
const char report_gp_name[] = "tavrin-pwr.gp";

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

// Plain paths keep the simple single-quoted form. gnuplot's reader stumbles over
// doubled quotes in a row ('a''''b'), so a path with a quote or a control character
// goes in double quotes with escapes instead.
bool fits_single_quotes(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f || c == '\'')
            return false;
    return true;
}

std::string quote_command_word(const std::string& word)
{
    return "\"" + word + "\"";
}

}  // namespace

std::string report_gnuplot_quote(const std::string& text)
{
    if (fits_single_quotes(text))
        return "'" + text + "'";
    // Octal escapes cover line breaks and quotes; the backquote must go too, since
    // gnuplot runs `...` inside double quotes.
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f || c == '\\' || c == '"' || c == '\'' || c == '`') {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string report_directory_of(const std::string& file)
{
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

std::vector<std::string> report_png_argv(const std::string& gnuplot, const std::string& script,
                                         const std::string& dat, const std::string& png)
{
    // pngcairo draws better; the plain png terminal stands in where gnuplot lacks cairo.
    const std::string commands =
        "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) "
        "{ set terminal pngcairo size 1000,600 } else { set terminal png size 1000,600 }; "
        "set output " + report_gnuplot_quote(png) + "; "
        "dat=" + report_gnuplot_quote(dat);
    return {gnuplot, "-e", commands, script};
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

int write_report_conf(const char* conf, const char* dat, const char* script)
{
    std::FILE* f = std::fopen(conf, "w");
    if (!f) {
        log_line("Cannot create PowerScan conf script '%s': %s\n", conf, std::strerror(errno));
        return -1;
    }
    std::fprintf(f, "dat=%s\n", report_gnuplot_quote(dat).c_str());
    std::fprintf(f, "load %s\n", report_gnuplot_quote(script).c_str());
    // A full disk shows only when the buffered lines are written out.
    const bool written = !std::ferror(f);
    if (std::fclose(f) != 0 || !written) {
        log_line("Cannot create PowerScan conf script '%s': %s\n", conf, std::strerror(errno));
        return -1;
    }
    return 0;
}

int setup_report_conf()
{
    std::string user_dir = report_user_dir();
    log_line("PowerScan user directory: '%s'\n", user_dir.c_str());
    if (!is_directory(user_dir)) {
        if (report_make_directories(user_dir))
            log_line("PowerScan user directory successfully created\n");
        else
            log_line("WARNING: Failed to create user directory\n");
    }
    user_dir += "/";

    const std::string program_file = report_program_file();
    log_line("Program file: '%s'\n", program_file.c_str());
    const std::string program_dir = report_directory_of(program_file);
    log_line("Program directory: '%s'\n", program_dir.c_str());

    report_dat = user_dir + report_dat_name;
    log_line("PowerScan data file: '%s'\n", report_dat.c_str());
    const std::string conf = user_dir + report_conf_name;
    log_line("PowerScan conf file: '%s'\n", conf.c_str());
    const std::string resources_dir = report_resources_dir(program_dir);
    log_line("Resources directory: '%s'\n", resources_dir.c_str());
    const std::string script = resources_dir + report_gp_name;
    log_line("PowerScan script file: '%s'\n", script.c_str());

    const int result = write_report_conf(conf.c_str(), report_dat.c_str(), script.c_str());

    const std::string gnuplot = report_find_gnuplot(program_dir, std::getenv("PATH"));
    report_argv = {gnuplot, conf};
    report_cmd = quote_command_word(gnuplot) + " " + quote_command_word(conf);
    log_line("PowerScan plot command: '%s'\n", report_cmd.c_str());
    return result;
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
