// The power scan report files: the gnuplot configuration script written at every start,
// and the plot command. Where the directories are is the platform's matter
// (report_paths_posix.cpp, report_paths_windows.cpp).
#include "report.h"

#include "log.h"

#include <cerrno>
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

std::vector<std::string> report_window_argv(const std::vector<std::string>& argv,
                                            const char* x_display, const char* wayland_display,
                                            const std::string& terminal)
{
    const bool x = x_display && *x_display;
    const bool wayland = wayland_display && *wayland_display;
    if (x || !wayland || argv.empty())
        return argv;
    const std::string quoted = report_gnuplot_quote(" " + terminal + " ");
    const std::string commands = "if (strstrt(' ' . GPVAL_TERMINALS . ' ', " + quoted +
                                 ") > 0) { set terminal " + terminal + " } else { exit status " +
                                 std::to_string(kReportNoWindowStatus) + " }";
    std::vector<std::string> out = {argv[0], "-e", commands};
    out.insert(out.end(), argv.begin() + 1, argv.end());
    return out;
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
    if (!report_is_directory(user_dir)) {
        if (report_make_directories(user_dir))
            log_line("PowerScan user directory successfully created\n");
        else
            log_line("WARNING: Failed to create user directory\n");
    }
    user_dir += report_path_separator;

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

bool report_gnuplot_found(const std::string& gnuplot)
{
    return gnuplot.find(report_path_separator) != std::string::npos && report_is_file(gnuplot);
}
