// The tool as a user starts it: the demo program on its emulated transmitter, from the
// banner to the exit line, ended the way a desktop session ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "child_process.h"
#include "scratch_dir.h"
#include "slurp.h"
#include "text_lines.h"

namespace {

// The demo, started and validated by Start(); the test ends it.
class DemoProgram : public testing::Test {
protected:
    void Start()
    {
        setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
        // No accessibility bus runs under Xvfb; GTK's bridge to it only adds noise.
        setenv("NO_AT_BRIDGE", "1", 1);
        child = spawn_child({TAVRIN_DEMO_PATH}, scratch.path());
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(wait_for_text(child.err_path, "tavrin: Device firmware 1.0\n", 20) &&
                    wait_for_text(child.err_path, "busy=00\n", 10))
            << slurp(child.err_path);
    }
    void TearDown() override
    {
        if (child.pid > 0 && waitpid(child.pid, nullptr, WNOHANG) == 0) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
        }
    }
    // Keys typed into the window through the X server, as a user types them. (A key
    // that ends the program makes a combined xdotool command fail: the window is gone.)
    static int Keys(const std::string& keys)
    {
        const int focused = run_child({"xdotool", "search", "--sync", "--name",
                                       "^Tavrin USB FM transmitter$", "windowfocus", "--sync"},
                                      "/tmp")
                                .status;
        return focused != 0 ? focused : run_child({"xdotool", "key", "--delay", "50", keys}, "/tmp").status;
    }
    // A window manager, as on a desktop: it gives the boxes frames and keeps a window
    // to the sizes that it allows.
    static void SetUpTestSuite() { wm = spawn_child({"openbox"}, "/tmp"); }
    static void TearDownTestSuite()
    {
        if (wm.pid > 0) {
            kill(wm.pid, SIGTERM);
            wait_exit(wm.pid, 5);
        }
    }
    static inline ChildHandle wm;
    static int XWindow(const std::string& verb, const std::string& name)
    {
        return run_child({TAVRIN_XWINDOW_PATH, verb, name, "10"}, "/tmp").status;
    }

    ScratchDir scratch;
    ChildHandle child;
};

TEST_F(DemoProgram, EveryWayOfEndingItClosesTheSessionAndEndsTheLogWithTheExitLine)
{
    struct Case {
        const char* name;
        std::function<void(pid_t)> end;
    };
    const Case cases[] = {
        {"SIGTERM", [](pid_t pid) { kill(pid, SIGTERM); }},
        {"SIGINT (Ctrl-C in the terminal)", [](pid_t pid) { kill(pid, SIGINT); }},
        {"SIGHUP (logout)", [](pid_t pid) { kill(pid, SIGHUP); }},
        {"SIGTERM with About open", [](pid_t pid) {
             ASSERT_EQ(Keys("F1"), 0);
             ASSERT_EQ(XWindow("wait", "About TAVRIN"), 0);
             kill(pid, SIGTERM);
         }},
        {"Ctrl-Q", [](pid_t) { ASSERT_EQ(Keys("ctrl+q"), 0); }},
        {"the close box", [](pid_t) { ASSERT_EQ(XWindow("close", "Tavrin USB FM transmitter"), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        c.end(child.pid);
        const int status = wait_exit(child.pid, 20);
        child.pid = -1;
        const std::string err = slurp(child.err_path);
        EXPECT_EQ(status, 0) << err;
        const std::vector<std::string> lines = lines_of(err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "tavrin: Tavrin GUI tool version 0.9 (rev 154, Mar 17 2009 14:17:26)");
        EXPECT_EQ(lines.back(), "tavrin: Exit GUI tool") << err;
        EXPECT_NE(err.find("tavrin: PowerScan data file: '" + scratch.path() + "/tavrin/tavrin-pwr.dat'"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("tavrin: Device connected\n"), std::string::npos);
        // Log lines and nothing else on standard error.
        for (const std::string& line : lines) {
            if (line.rfind("tavrin-demo: ", 0) != 0) {
                EXPECT_EQ(line.rfind("tavrin: ", 0), 0u) << line;
            }
        }
    }
}

// The window keeps its laid-out size: a request for another size is refused.
TEST_F(DemoProgram, TheWindowCannotBeResized)
{
    ASSERT_GT(wm.pid, 0) << "openbox is missing (scripts/install-deps.sh test installs it)";
    Start();
    const ChildResult before = run_child({"xdotool", "search", "--sync", "--name",
                                          "^Tavrin USB FM transmitter$", "getwindowgeometry"},
                                         "/tmp");
    ASSERT_EQ(before.status, 0);
    run_child({"xdotool", "search", "--sync", "--name", "^Tavrin USB FM transmitter$",
               "windowsize", "900", "700"},
              "/tmp");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const ChildResult after = run_child({"xdotool", "search", "--sync", "--name",
                                         "^Tavrin USB FM transmitter$", "getwindowgeometry"},
                                        "/tmp");
    const auto size = [](const std::string& geometry) {
        const size_t at = geometry.find("Geometry:");
        return at == std::string::npos ? std::string() : geometry.substr(at, geometry.find('\n', at) - at);
    };
    EXPECT_FALSE(size(before.out).empty()) << before.out;
    EXPECT_EQ(size(after.out), size(before.out));
}

} // namespace
