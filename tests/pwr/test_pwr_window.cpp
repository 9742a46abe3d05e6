// The plot in a window: gnuplot, launched as the Report button does, keeps its window
// open, without reading standard input, until the window is closed, and then ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "child_process.h"
#include "report.h"
#include "scratch_dir.h"
#include "slurp.h"
#include "write_file.h"

// Last: Xlib's macros (None, Bool, Status) would break the C++ headers.
#include "x_close_box.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

// Depth-first search for a window whose name begins with "Gnuplot".
Window find_plot_window(Display* display, Window window)
{
    char* name = nullptr;
    const bool match = XFetchName(display, window, &name) && name &&
                       std::strncmp(name, "Gnuplot", 7) == 0;
    if (name)
        XFree(name);
    if (match)
        return window;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = find_plot_window(display, children[i]);
        if (children)
            XFree(children);
    }
    return found;
}

// Exit status once the child has ended, or -1 while it still runs.
int exit_status_if_ended(pid_t pid, bool* ended)
{
    int status = 0;
    *ended = waitpid(pid, &status, WNOHANG) == pid;
    return *ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PowerScanPlotWindow, StaysOpenUntilTheWindowIsClosed)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X display";

    ScratchDir scratch;
    const std::string data = scratch.path() + "/tavrin-pwr.dat";
    std::string lines;
    for (int chan = 0; chan < 206; ++chan) {
        char line[64];
        std::snprintf(line, sizeof line, "%.2f 40 40%s\n", 87.5 + chan * 0.1,
                      chan == 10 ? " 1 1" : "");
        lines += line;
    }
    write_file(data, lines);
    const std::string conf = scratch.path() + "/tavrin-pwr.conf";
    const std::string script =
        report_resources_dir(fs::canonical("/proc/self/exe").parent_path().string() + "/") +
        "tavrin-pwr.gp";
    ASSERT_EQ(write_report_conf(conf.c_str(), data.c_str(), script.c_str()), 0);

    const ChildHandle child = spawn_child({"gnuplot", conf}, scratch.path());
    ASSERT_GT(child.pid, 0);

    Window plot = 0;
    bool ended = false;
    int status = -1;
    for (const auto deadline = Clock::now() + kPatience; !plot && !ended && Clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        status = exit_status_if_ended(child.pid, &ended);
        plot = find_plot_window(display, DefaultRootWindow(display));
    }
    ASSERT_FALSE(ended) << "gnuplot ended with the window unseen: " << slurp(child.err_path);
    ASSERT_NE(plot, 0u) << "no plot window appeared";

    // Still there a moment later: nothing but the close request may end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    exit_status_if_ended(child.pid, &ended);
    EXPECT_FALSE(ended) << slurp(child.err_path);

    ask_to_close(display, plot);
    for (const auto deadline = Clock::now() + kPatience; !ended && Clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        status = exit_status_if_ended(child.pid, &ended);
    }
    if (!ended) {
        ::kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
    }
    EXPECT_TRUE(ended) << "gnuplot stayed after its window was closed";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(slurp(child.err_path), "");
    XCloseDisplay(display);
}

}  // namespace
