// scan: the power scan with its progress, the data file, the plot drawn by gnuplot and
// the recommended frequency. The files are checked before a scan of minutes starts.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>

#include "files.h"
#include "plot.h"
#include "report.h"
#include "scan_progress.h"
#include "session.h"
#include "stop_signals.h"
#include "values.h"

namespace tavrinctl {

namespace {

constexpr unsigned kScanPollMs = 1000;
// A scan of the emulated transmitter takes seconds; no transmitter should need minutes.
constexpr unsigned kScanLimitMs = 5 * 60 * 1000;
// The library's text for a data file that it could not write, before the system's reason.
constexpr char kDataFileError[] = "Cannot create Power Scan plot file: ";

// The data file: the one given, or the window's. The window's directory is only made
// once there is a file to put into it; until then it must be one that can be made.
std::string data_path_for_scan(const CommandLine& cl)
{
    if (cl.has("data"))
        return cl.value("data");
    return report_user_dir() + report_path_separator + report_dat_name;
}

void check_files_for_scan(const CommandLine& cl, const std::string& data, const std::string& png)
{
    if (!png.empty() && same_file(data, png))
        throw UsageError{"the plot " + quoted(png) + " would overwrite the data file; give " +
                         "--plot another file"};
    const std::string dir = report_directory_of(data);
    std::string problem;
    if (!cl.has("data") && !is_directory(dir))
        problem = report_directory_problem(dir);
    else
        problem = why_not_writable(data, true);
    if (!problem.empty())
        throw Failure{"cannot write the data file " + quoted(data) + ": " + problem};
    if (png.empty())
        return;
    problem = why_not_writable(png, false);
    if (!problem.empty())
        throw Failure{"cannot write the plot " + quoted(png) + ": " + problem};
}

PlotFiles plot_files_for_scan(const CommandLine& cl, const std::string& data)
{
    PlotFiles files;
    files.data = data;
    files.png = cl.value("plot");
    const std::string program_dir = report_directory_of(report_program_file());
    files.gnuplot = report_find_gnuplot(program_dir, std::getenv("PATH"));
    if (!report_gnuplot_found(files.gnuplot))
        throw Failure{"gnuplot was not found; install it (Debian: gnuplot-nox) to draw the plot"};
    files.script = report_resources_dir(program_dir) + report_gp_name;
    if (!is_regular_file(files.script))
        throw Failure{"the plot script " + quoted(files.script) + " is missing"};
    return files;
}

// Why the library could not write the data file: the system's reason of its error text.
std::string data_file_reason()
{
    std::string text = tavrin_err_line();
    if (text.compare(0, sizeof kDataFileError - 1, kDataFileError) == 0)
        text.erase(0, sizeof kDataFileError - 1);
    return text;
}

// Polls the running scan until the transmitter reports its end, showing how far it got;
// false when Ctrl-C or SIGTERM came first. The transmitter cannot be told to stop
// scanning, so the signals only end the waiting.
bool follow_scan(Session& s)
{
    StopRequest stop_requested(s.env.stop_requested);
    ScanProgress progress(s.err, s.env.progress_on_terminal);
    for (unsigned waited = 0;; waited += kScanPollMs) {
        if (waited >= kScanLimitMs) {
            progress.abandon();
            throw Failure{format("the power scan did not end within %u minutes",
                                 kScanLimitMs / 60000)};
        }
        if (StopSignals* signals = stop_requested.signals(); signals && !s.env.sleep)
            signals->wait(kScanPollMs);
        else
            s.sleep(kScanPollMs);
        if (stop_requested()) {
            progress.abandon();
            return false;
        }
        // Emptied before the call, the error text tells whether it failed where the
        // result alone cannot: a progress of 0 is also the end of the scan.
        tavrin_clear_err();
        const float mhz = s.call(tavrin_get_power_scan_progress);
        if (tavrin_get_err()[0] != '\0') {
            progress.abandon();
            if (!s.call(tavrin_connected))
                s.fail("the transmitter was disconnected during the power scan");
            s.fail("cannot read the power scan progress");
        }
        if (mhz <= 0.0f)
            break;
        progress.show(mhz);
    }
    progress.finish();
    return true;
}

}  // namespace

void check_scan_options(const CommandLine& cl)
{
    for (const char* option : {"data", "plot"})
        if (cl.has(option) && cl.value(option).empty())
            throw UsageError{std::string("option '--") + option +
                             "' needs a file name, not an empty one"};
}

int run_scan(Session& s)
{
    const std::string data = data_path_for_scan(s.cl);
    const bool plot = s.cl.has("plot");
    check_files_for_scan(s.cl, data, plot ? s.cl.value("plot") : "");
    const PlotFiles plot_files = plot ? plot_files_for_scan(s.cl, data) : PlotFiles();
    s.prepare();
    s.wait_until_ready();
    if (s.call(tavrin_start_power_scan) != 0)
        s.fail("cannot start the power scan");
    if (!follow_scan(s)) {
        s.err << "tavrinctl: stopped; the power scan is left to the transmitter, which "
                 "finishes it, and no data was written\n";
        return kExitFailed;
    }

    if (!s.cl.has("data") && !report_make_directories(report_user_dir()))
        throw Failure{"cannot create the directory of the data file " + quoted(data) + ": " +
                      std::strerror(errno)};
    // The result is a frequency even when the data file could not be written; only the
    // error text tells.
    tavrin_clear_err();
    const float best = s.call([&] { return tavrin_get_power_scan_result(data.c_str()); });
    if (best < 0.0f)
        s.fail("the power scan gave no result");
    const bool data_written = tavrin_get_err()[0] == '\0';
    const std::string data_problem = data_file_reason();
    const auto best_count = parse_frequency(format("%.2f", best));
    if (!best_count)
        throw Failure{
            format("the power scan recommends no frequency in the band (%.2f MHz)", best)};
    s.out << format("Recommended frequency: %.2f MHz\n", best);

    int status = kExitOk;
    if (data_written) {
        s.out << "Data written to " << data << "\n";
    } else {
        s.err << "tavrinctl: cannot write the scan data to " << shown_argument(data) << ": "
              << data_problem << "\n";
        status = kExitFailed;
    }
    // The results are out before gnuplot runs, whatever becomes of the plot. Results
    // that could not be told are the end: nothing more is drawn or tuned.
    s.out.flush();
    if (!s.out)
        return kExitFailed;
    if (plot && data_written) {
        const std::string problem = render_plot(plot_files, s.env.plot_limit_s);
        if (problem.empty()) {
            s.out << "Plot written to " << plot_files.png << "\n";
        } else {
            s.err << "tavrinctl: " << problem << "\n";
            status = kExitFailed;
        }
    }
    if (s.cl.has("tune")) {
        if (s.call([&] { return tavrin_set_frequency(*best_count / 100.0f); }) == 0.0f)
            s.fail("cannot tune to the recommended frequency");
        s.out << format("Frequency set to %.2f MHz\n", *best_count / 100.0);
    }
    return status;
}

}  // namespace tavrinctl
