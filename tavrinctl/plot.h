// Drawing the power scan data file into a PNG with gnuplot and the project's plot script.
#ifndef TAVRIN_TAVRINCTL_PLOT_H
#define TAVRIN_TAVRINCTL_PLOT_H

#include <string>
#include <vector>

namespace tavrinctl {

struct PlotFiles {
    std::string gnuplot;  // the program to run
    std::string script;   // tavrin-pwr.gp
    std::string data;     // the data file the scan wrote
    std::string png;      // the picture to write
};

// gnuplot's argument list: the terminal, the output and the data file set with -e, then
// the plot script. Paths go in as gnuplot string literals, so no character in them can
// end the string.
std::vector<std::string> plot_arguments(const PlotFiles& files);

// Runs gnuplot (no shell, standard input from /dev/null) and waits for it. Empty on
// success; otherwise what went wrong, with gnuplot's own messages.
std::string render_plot(const PlotFiles& files);

}  // namespace tavrinctl

#endif
