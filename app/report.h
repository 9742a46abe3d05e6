// The files around the power scan report: where the data file lives, the small gnuplot
// script that points the plot script at it, and the command that runs gnuplot on it.
// Prepared once at start-up; the power scan and the Report button use the results.
#ifndef TAVRIN_APP_REPORT_H
#define TAVRIN_APP_REPORT_H

#include <string>
#include <vector>

// Full path of the power scan data file.
extern std::string report_dat;
// The plot command as one line, for the log and the user.
extern std::string report_cmd;
// The same command as the argument list that is launched: program, configuration
// script. Never handed to a shell.
extern std::vector<std::string> report_argv;

// Computes the paths, writes the configuration script and builds the plot command,
// logging each step. 0, or -1 when the configuration script could not be written.
int setup_report_conf();

// Writes the two-line gnuplot configuration script. 0, or -1 (logged) on failure.
int write_report_conf(const char* conf, const char* dat, const char* script);

// File names inside the user's data directory and beside the program.
extern const char report_dat_name[];   // "tavrin-pwr.dat"
extern const char report_conf_name[];  // "tavrin-pwr.conf"
extern const char report_gp_name[];    // "tavrin-pwr.gp"

// Like mkdir -p, except that a missing home directory is never created, nor anything
// below it. true when `path` is a directory afterwards; errno says why not.
bool report_make_directories(const std::string& path);
// Why report_make_directories(dir) would fail, or "" when `dir` is a directory or could
// be made one: the nearest existing parent must be a directory this user may write.
std::string report_directory_problem(const std::string& dir);

// The pieces of setup_report_conf, each on its own so that they can be checked alone.
// The paths are the platform's: '/' between their parts on Linux, '\' on Windows.

// The separator that setup_report_conf puts between a directory and a file name.
extern const char report_path_separator;
bool report_is_directory(const std::string& path);
bool report_is_file(const std::string& path);

// $XDG_DATA_HOME/tavrin, or ~/.local/share/tavrin; on Windows the user's application
// data folder, %APPDATA%\tavrin. No trailing separator.
std::string report_user_dir();
// Absolute path of the running executable.
std::string report_program_file();
// Where the plot script is: the program directory when it holds the script (a build
// tree), else <prefix>/share/tavrin/ beside an installed <prefix>/bin, else the
// program directory. With a trailing separator.
std::string report_resources_dir(const std::string& program_dir);
// The gnuplot to launch: wgnuplot or gnuplot in the program directory, else gnuplot
// in an absolute directory of `path_env` (a PATH-style list), else the bare name
// "gnuplot". On Windows the programs are wgnuplot.exe and gnuplot.exe.
std::string report_find_gnuplot(const std::string& program_dir, const char* path_env);
// report_find_gnuplot found a gnuplot: the bare name that it gives when there is none
// is not one.
bool report_gnuplot_found(const std::string& gnuplot);
// A gnuplot string literal whose value is exactly `text`, on one line.
std::string report_gnuplot_quote(const std::string& text);
// The directory of a file, with its trailing separator; "./" (".\" on Windows) for a
// bare file name.
std::string report_directory_of(const std::string& file);
// gnuplot's argument list that draws the data file `dat` with the plot script into a
// PNG picture: the terminal, the output and `dat` set with -e, then the script. Paths
// go in as gnuplot string literals, so no character in them can end the string.
std::vector<std::string> report_png_argv(const std::string& gnuplot, const std::string& script,
                                         const std::string& dat, const std::string& png);

// gnuplot's exit status when it has no terminal that can draw a window on the desktop.
constexpr int kReportNoWindowStatus = 69;  // sysexits.h: EX_UNAVAILABLE
// gnuplot's argument list `argv` (the program first) for a plot window on the desktop
// of `x_display` and `wayland_display` (the values of DISPLAY and WAYLAND_DISPLAY, or
// null). With a Wayland desktop and no X display the `terminal` (wxt) draws natively
// there: gnuplot's own choice, qt or x11, needs an X display. A gnuplot without that
// terminal ends at once with kReportNoWindowStatus.
std::vector<std::string> report_window_argv(const std::vector<std::string>& argv,
                                            const char* x_display, const char* wayland_display,
                                            const std::string& terminal = "wxt");

#endif
