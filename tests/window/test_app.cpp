// The tool as a user starts it: the demo program on its emulated transmitter, from the
// banner to the exit line, ended the way a desktop session ends it.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"
#include "session_bus.h"
#include "slurp.h"
#include "text_lines.h"

namespace {

const char kWindowTitle[] = "Tavrin USB FM transmitter";

// A first start of the demo as a later start meets it on the session bus: it holds the
// demo's name and keeps the platform data of each Activate, printed as GVariant text.
class FirstStartOnTheBus {
public:
    explicit FirstStartOnTheBus(const std::string& address)
    {
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        GDBusNodeInfo* node =
            connection_ ? g_dbus_node_info_new_for_xml(kInterface, &error) : nullptr;
        if (node) {
            static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
            registration_ = g_dbus_connection_register_object(
                connection_, "/invalid/tavrin/tavrin/Demo", node->interfaces[0], &vtable, this,
                nullptr, &error);
            g_dbus_node_info_unref(node);
        }
        GVariant* reply =
            registration_
                ? g_dbus_connection_call_sync(
                      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus", "RequestName",
                      g_variant_new("(su)", "invalid.tavrin.tavrin.Demo", 4u),
                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
                : nullptr;
        if (reply) {
            guint32 answer = 0;
            g_variant_get(reply, "(u)", &answer);
            g_variant_unref(reply);
            owned_ = answer == 1;
        }
        if (error) {
            error_ = error->message;
            g_error_free(error);
        }
    }
    ~FirstStartOnTheBus()
    {
        if (registration_)
            g_dbus_connection_unregister_object(connection_, registration_);
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }
    FirstStartOnTheBus(const FirstStartOnTheBus&) = delete;
    FirstStartOnTheBus& operator=(const FirstStartOnTheBus&) = delete;

    bool ok() const { return owned_; }
    const std::string& error() const { return error_; }

    // Answers the bus until the later start `pid` has ended, within 20 seconds; its
    // exit status, or -1.
    int AnswerUntilEnded(pid_t pid)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                return -1;
            }
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> platformData;

private:
    static constexpr const char* kInterface =
        "<node><interface name='org.freedesktop.Application'>"
        "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
        "</interface></node>";

    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        GVariant* data = g_variant_get_child_value(parameters, 0);
        gchar* text = g_variant_print(data, FALSE);
        static_cast<FirstStartOnTheBus*>(self)->platformData.push_back(text);
        g_free(text);
        g_variant_unref(data);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
    bool owned_ = false;
    std::string error_;
};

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
        return focused != 0 ? focused
                            : run_child({"xdotool", "key", "--delay", "50", keys}, "/tmp").status;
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
    // The window that the process `pid` shows, as xdotool names it; empty when none.
    static std::string WindowOf(pid_t pid)
    {
        const std::string out =
            run_child({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(pid),
                       "--name", std::string("^") + kWindowTitle + "$"},
                      "/tmp")
                .out;
        return out.substr(0, out.find('\n'));
    }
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
        {"SIGTERM with About open",
         [](pid_t pid) {
             ASSERT_EQ(Keys("F1"), 0);
             ASSERT_EQ(XWindow("wait", "About TAVRIN"), 0);
             kill(pid, SIGTERM);
         }},
        {"Ctrl-Q", [](pid_t) { ASSERT_EQ(Keys("ctrl+q"), 0); }},
        {"the close box",
         [](pid_t) { ASSERT_EQ(XWindow("close", "Tavrin USB FM transmitter"), 0); }},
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
        EXPECT_EQ(lines.front(),
                  "tavrin: Tavrin GUI tool version 0.9 (rev 154, Mar 17 2009 14:17:26)");
        EXPECT_EQ(lines.back(), "tavrin: Exit GUI tool") << err;
        EXPECT_NE(
            err.find("tavrin: PowerScan data file: '" + scratch.path() + "/tavrin/tavrin-pwr.dat'"),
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
// another desktop (another session bus) a start opens a window of its own. The window
// asks the window manager for the focus with the time of the launch, which focus-stealing
// prevention weighs against the user's last click in another window (openbox, here,
// grants every request; GNOME's and KDE's window managers compare the times).
TEST_F(DemoProgram, OneWindowPerDesktop)
{
    ASSERT_GT(wm.pid, 0) << "openbox is missing (scripts/install-deps.sh test installs it)";
    Start();
    ScratchDir otherDir;
    SessionBus otherDesktop;
    ASSERT_TRUE(otherDesktop.ok()) << otherDesktop.error();
    ChildHandle other = StartDemo(otherDir);
    EXPECT_TRUE(ActiveWindowIsOf(other.pid));
    // The user clicks in the other window; a moment later a launcher starts the tool
    // again, with the time of the click that launched it in its start-up identity.
    const std::string otherWindow = WindowOf(other.pid);
    ASSERT_FALSE(otherWindow.empty());
    ASSERT_EQ(run_child({"xdotool", "mousemove", "--window", otherWindow, "20", "20", "click", "1"},
                        "/tmp")
                  .status,
              0);
    const ChildResult now = run_child({TAVRIN_XWINDOW_PATH, "time"}, "/tmp");
    ASSERT_EQ(now.status, 0);
    const std::string launchTime = now.out.substr(0, now.out.find('\n'));
    ScratchDir listenerDir;
    ChildHandle activations =
        spawn_child({TAVRIN_XWINDOW_PATH, "activations", "30"}, listenerDir.path());
    ASSERT_TRUE(wait_for_text(activations.out_path, "listening\n", 10));

    EnvSetting sameDesktop("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    EnvSetting launcher("DESKTOP_STARTUP_ID", ("tavrin-test-launch_TIME" + launchTime).c_str());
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
    // Asked for as an application asks (source 1), with the time of the launch.
    EXPECT_TRUE(wait_for_text(activations.out_path,
                              "1 " + launchTime + " " + std::to_string(child.pid) + "\n", 10))
        << slurp(activations.out_path);
    EXPECT_TRUE(ActiveWindowIsOf(child.pid));
    kill(activations.pid, SIGTERM);
    wait_exit(activations.pid, 5);

    // Both windows go on working; each ends as usual.
    End(other);
    End(child);
}

// A transmitter that becomes ready while the user works in another program's window
// leaves the keyboard there: the window neither takes the focus nor comes forward.
TEST_F(DemoProgram, APlugInWhileAnotherWindowIsActiveLeavesTheFocusThere)
{
    ASSERT_GT(wm.pid, 0) << "openbox is missing (scripts/install-deps.sh test installs it)";
    ASSERT_TRUE(bus.ok()) << bus.error();
    setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // The demo plugs its transmitter in two seconds after its start.
    child = spawn_child({TAVRIN_DEMO_PATH}, scratch.path());
    ASSERT_FALSE(WindowOf(child.pid).empty());
    ScratchDir otherDir;
    ChildHandle other = spawn_child({"xmessage", "Another program"}, otherDir.path());
    const std::string found =
        run_child({"xdotool", "search", "--sync", "--class", "xmessage"}, "/tmp").out;
    const std::string otherWindow = found.substr(0, found.find('\n'));
    ASSERT_EQ(run_child({"xdotool", "windowactivate", "--sync", otherWindow}, "/tmp").status, 0)
        << "xmessage is missing (scripts/install-deps.sh test installs x11-utils)";
    if (slurp(child.err_path).find("Device firmware") != std::string::npos)
        GTEST_SKIP() << "the transmitter was ready before the other window was active";
    ASSERT_TRUE(wait_for_text(child.err_path, "busy=00\n", 20)) << slurp(child.err_path);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(run_child({"xdotool", "getactivewindow"}, "/tmp").out, otherWindow + "\n");
    kill(other.pid, SIGTERM);
    wait_exit(other.pid, 5);
    End(child);
}

// A later start hands the first the start-up identity that its launcher gave it, in the
// platform data of Activate under the keys that GApplication uses; one that it cannot
// send as text stays behind.
TEST_F(DemoProgram, ALaterStartPassesOnTheIdentityItWasLaunchedWith)
{
    ASSERT_TRUE(bus.ok()) << bus.error();
    FirstStartOnTheBus first(bus.address());
    ASSERT_TRUE(first.ok()) << first.error();
    struct Case {
        const char* name;
        const char* startupId;        // DESKTOP_STARTUP_ID, nullptr: unset
        const char* activationToken;  // XDG_ACTIVATION_TOKEN, nullptr: unset
        const char* platformData;
    };
    const Case cases[] = {
        {"from a terminal", nullptr, nullptr, "{}"},
        {"by an X11 launcher", "launcher-1234-host-tavrin-0_TIME4242", nullptr,
         "{'desktop-startup-id': <'launcher-1234-host-tavrin-0_TIME4242'>}"},
        {"by a Wayland compositor", nullptr, "4f1c9a7e-token",
         "{'activation-token': <'4f1c9a7e-token'>}"},
        {"with both", "launcher-9_TIME77", "token-9",
         "{'desktop-startup-id': <'launcher-9_TIME77'>, 'activation-token': <'token-9'>}"},
        {"with an empty and a malformed identity", "", "\xff\xfe_TIME1", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvSetting startupId("DESKTOP_STARTUP_ID", c.startupId);
        EnvSetting activationToken("XDG_ACTIVATION_TOKEN", c.activationToken);
        ScratchDir dir;
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        const ChildHandle later = spawn_child({TAVRIN_DEMO_PATH}, dir.path());
        ASSERT_GT(later.pid, 0);
        first.platformData.clear();
        EXPECT_EQ(first.AnswerUntilEnded(later.pid), 0) << slurp(later.err_path);
        EXPECT_EQ(first.platformData, std::vector<std::string>{c.platformData})
            << slurp(later.err_path);
    }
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
    run_child({"xdotool", "search", "--sync", "--name", "^Tavrin USB FM transmitter$", "windowsize",
               "900", "700"},
              "/tmp");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const ChildResult after = run_child({"xdotool", "search", "--sync", "--name",
                                         "^Tavrin USB FM transmitter$", "getwindowgeometry"},
                                        "/tmp");
    const auto size = [](const std::string& geometry) {
        const size_t at = geometry.find("Geometry:");
        return at == std::string::npos ? std::string()
                                       : geometry.substr(at, geometry.find('\n', at) - at);
    };
    EXPECT_FALSE(size(before.out).empty()) << before.out;
    EXPECT_EQ(size(after.out), size(before.out));

    // A maximise request from the window manager, as a double click on the title bar
    // makes it: the window comes back to where it was, at its fitted size.
    ASSERT_EQ(XWindow("maximise", kWindowTitle), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const ChildResult maximised = run_child({"xdotool", "search", "--sync", "--name",
                                             "^Tavrin USB FM transmitter$", "getwindowgeometry"},
                                            "/tmp");
    EXPECT_EQ(maximised.out, after.out);
}

}  // namespace
