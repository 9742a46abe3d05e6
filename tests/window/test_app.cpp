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
#include "session_bus.h"
#include "slurp.h"
#include "text_lines.h"

namespace {

// The demo, started and validated by Start(); the test ends it. Each test is a desktop
// of its own, with a private session bus.
class DemoProgram : public testing::Test {
protected:
    void Start()
    {
        ASSERT_TRUE(bus.ok()) << bus.error();
        child = StartDemo(scratch);
    }
    // A demo whose window is up and whose transmitter is validated.
    static ChildHandle StartDemo(const ScratchDir& dir)
    {
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        // No accessibility bus runs under Xvfb; GTK's bridge to it only adds noise.
        setenv("NO_AT_BRIDGE", "1", 1);
        const ChildHandle demo = spawn_child({TAVRIN_DEMO_PATH}, dir.path());
        EXPECT_GT(demo.pid, 0);
        EXPECT_TRUE(wait_for_text(demo.err_path, "tavrin: Device firmware 1.0\n", 20) &&
                    wait_for_text(demo.err_path, "busy=00\n", 10))
            << slurp(demo.err_path);
        return demo;
    }
    static void End(ChildHandle& demo)
    {
        if (demo.pid > 0 && waitpid(demo.pid, nullptr, WNOHANG) == 0) {
            kill(demo.pid, SIGTERM);
            EXPECT_EQ(wait_exit(demo.pid, 20), 0) << slurp(demo.err_path);
        }
        demo.pid = -1;
    }
    // Whether the window manager gives the keyboard to the window of `pid`, within
    // ten seconds.
    static bool ActiveWindowIsOf(pid_t pid)
    {
        const std::string wanted = std::to_string(pid) + "\n";
        for (int i = 0; i < 100; ++i) {
            if (run_child({"xdotool", "getactivewindow", "getwindowpid"}, "/tmp").out == wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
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
    static int Keys(const std::string& keys,
                    const std::string& window = "Tavrin USB FM transmitter")
    {
        const int focused = run_child({"xdotool", "search", "--sync", "--name", "^" + window + "$",
                                       "windowfocus", "--sync"},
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
    SessionBus bus;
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

// F1 opens About wherever the keyboard is, and Escape closes it again; the window goes
// on working, so Ctrl-Q still ends it.
TEST_F(DemoProgram, F1OpensTheAboutBoxAndEscapeClosesIt)
{
    Start();
    ASSERT_EQ(Keys("F1"), 0);
    ASSERT_EQ(XWindow("wait", "About TAVRIN"), 0);
    ASSERT_EQ(Keys("Escape", "About TAVRIN"), 0);
    EXPECT_EQ(XWindow("gone", "About TAVRIN"), 0);
    ASSERT_EQ(Keys("ctrl+q"), 0);
    EXPECT_EQ(wait_exit(child.pid, 20), 0);
    child.pid = -1;
    EXPECT_EQ(lines_of(slurp(child.err_path)).back(), "tavrin: Exit GUI tool");
}

// Started again on the same desktop, the tool brings its window forward and ends; on
// another desktop (another session bus) a start opens a window of its own.
TEST_F(DemoProgram, OneWindowPerDesktop)
{
    ASSERT_GT(wm.pid, 0) << "openbox is missing (scripts/install-deps.sh test installs it)";
    Start();
    ScratchDir otherDir;
    SessionBus otherDesktop;
    ASSERT_TRUE(otherDesktop.ok()) << otherDesktop.error();
    ChildHandle other = StartDemo(otherDir);
    EXPECT_TRUE(ActiveWindowIsOf(other.pid));

    EnvSetting sameDesktop("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    ScratchDir againDir;
    const ChildHandle again = spawn_child({TAVRIN_DEMO_PATH}, againDir.path());
    ASSERT_GT(again.pid, 0);
    EXPECT_EQ(wait_exit(again.pid, 20), 0);
    const std::vector<std::string> lines = lines_of(slurp(again.err_path));
    const std::vector<std::string> expected = {
        "tavrin: Tavrin GUI tool version 0.9 (rev 154, Mar 17 2009 14:17:26)",
        "tavrin: Brought the window already open on this desktop to the front",
        "tavrin: Exit GUI tool",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(wait_for_text(
        child.err_path, "tavrin: Brought to the front by another start on this desktop\n", 10));
    EXPECT_TRUE(ActiveWindowIsOf(child.pid));

    // Both windows go on working; each ends as usual.
    End(other);
    End(child);
}

// Without a session bus there is nothing to ask: every start opens its window.
TEST_F(DemoProgram, WithoutASessionBusEveryStartOpensItsWindow)
{
    EnvSetting noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EnvSetting noRuntimeDir("XDG_RUNTIME_DIR", nullptr);
    child = StartDemo(scratch);
    ScratchDir secondDir;
    ChildHandle second = StartDemo(secondDir);
    End(second);
    End(child);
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
