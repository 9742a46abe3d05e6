// Drawing the power scan data file into a PNG with gnuplot and the project's plot script.
#ifndef TAVRIN_TAVRINCTL_PLOT_H
#define TAVRIN_TAVRINCTL_PLOT_H

#include <string>

namespace tavrinctl {

struct PlotFiles {
    std::string gnuplot;  // the program to run
    std::string script;   // tavrin-pwr.gp
    std::string data;     // the data file the scan wrote
    std::string png;      // the picture to write
};

// Runs gnuplot with the report module's argument list (no shell, standard input from
// /dev/null) and waits for it to end, at most `limit_s` seconds; one that takes longer
// is stopped. Empty on success; otherwise what went wrong, with gnuplot's own messages.
std::string render_plot(const PlotFiles& files, unsigned limit_s);

// On Windows, where a program gets one command line: `arg` quoted so that the C
// library's split gives it back unchanged.
std::string quote_windows_argument(const std::string& arg);

}  // namespace tavrinctl

#endif
