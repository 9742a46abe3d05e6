// What a screen reader hears of the window: the demo program on a private session bus
// and a private accessibility bus (at-spi-bus-launcher, as a desktop session starts
// it), read through AT-SPI with libatspi, the library that screen readers use.
#include <atspi/atspi.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"
#include "session_bus.h"
#include "slurp.h"

namespace {

const char kBusLauncher[] = "/usr/libexec/at-spi-bus-launcher";
const char kWindowTitle[] = "Tavrin USB FM transmitter";

// Runs GLib's default context, where libatspi delivers events, until done() holds or
// timeoutMs pass; returns done().
bool Pump(const std::function<bool()>& done, int timeoutMs)
{
    const long long end = test_clock_ms() + timeoutMs;
    for (;;) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (done())
            return true;
        if (test_clock_ms() >= end)
            return false;
        g_usleep(20000);
    }
}

std::string Take(gchar* text)
{
    std::string taken = text ? text : "";
    g_free(text);
    return taken;
}

// The address of the accessibility bus that the launcher runs, asked of it on the
// session bus as a GTK program asks; empty when it does not answer within timeoutMs.
std::string AccessibilityBusAddress(const std::string& sessionBus, int timeoutMs, std::string* why)
{
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        sessionBus.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) {
        *why = "the private session bus cannot be reached";
        return "";
    }
    std::string address;
    Pump(
        [&] {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
            if (!reply) {
                *why = error->message;
                g_error_free(error);
                return false;
            }
            const gchar* text = nullptr;
            g_variant_get(reply, "(&s)", &text);
            address = text;
            g_variant_unref(reply);
            return true;
        },
        timeoutMs);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return address;
}

// An accessible object as a screen reader meets it.
struct Node {
    AtspiAccessible* object;
    // The role itself: its display name differs between AT-SPI versions ("push button",
    // later "button"), and is kept for the messages only.
    AtspiRole role;
    std::string role_name;
    std::string name;
    std::string description;
    bool focusable;
};

// Every object under a root, read once; the tree holds a reference to each.
class Tree {
public:
    explicit Tree(AtspiAccessible* root)
    {
        Read(static_cast<AtspiAccessible*>(g_object_ref(root)));
    }
    ~Tree()
    {
        for (Node& node : nodes)
            g_object_unref(node.object);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const Node* Find(AtspiRole role, const std::string& name) const
    {
        for (const Node& node : nodes)
            if (node.role == role && node.name == name)
                return &node;
        return nullptr;
    }
    std::string Dump() const
    {
        std::string text;
        for (const Node& node : nodes)
            text += node.role_name + " '" + node.name + "' '" + node.description + "'\n";
        return text;
    }

    std::vector<Node> nodes;

private:
    void Read(AtspiAccessible* object)
    {
        Node node{object,
                  atspi_accessible_get_role(object, nullptr),
                  Take(atspi_accessible_get_role_name(object, nullptr)),
                  Take(atspi_accessible_get_name(object, nullptr)),
                  Take(atspi_accessible_get_description(object, nullptr)),
                  false};
        if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
            node.focusable = atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE);
            g_object_unref(states);
        }
        nodes.push_back(node);
        const gint count = atspi_accessible_get_child_count(object, nullptr);
        for (gint i = 0; i < count; ++i)
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr))
                Read(child);
    }
};

// The buses and the screen reader's side, once for all the tests (libatspi keeps its
// connection for the whole process); a fresh demo for each test.
class ScreenReaderView : public testing::Test {
protected:
    struct Buses {
        ScratchDir scratch;
        SessionBus session;
        ChildHandle launcher;
        std::unique_ptr<EnvSetting> address;
        AtspiEventListener* listener = nullptr;
        std::string error;  // why the buses are missing; empty when they run
    };

    static void SetUpTestSuite()
    {
        buses = new Buses;
        buses->error = StartBuses(*buses);
    }
    static void TearDownTestSuite()
    {
        if (buses->listener) {
            atspi_event_listener_deregister(buses->listener,
                                            "object:property-change:accessible-name", nullptr);
            g_object_unref(buses->listener);
            atspi_exit();
        }
        if (buses->launcher.pid > 0) {
            kill(buses->launcher.pid, SIGTERM);
            wait_exit(buses->launcher.pid, 10);
        }
        delete buses;
        buses = nullptr;
    }

    // Empty when the accessibility bus runs and the screen reader's side listens to it.
    static std::string StartBuses(Buses& b)
    {
        if (!b.session.ok())
            return b.session.error();
        if (access(kBusLauncher, X_OK) != 0)
            return std::string(kBusLauncher) +
                   " is missing (Debian's at-spi2-core; scripts/install-deps.sh test)";
        {
            // Without a display the launcher leaves the X server's root window alone: the
            // other tests share that server.
            EnvSetting noDisplay("DISPLAY", nullptr);
            b.launcher =
                spawn_child({kBusLauncher, "--launch-immediately", "--a11y=1"}, b.scratch.path());
        }
        if (b.launcher.pid <= 0)
            return std::string("cannot start ") + kBusLauncher;
        std::string why;
        const std::string address = AccessibilityBusAddress(b.session.address(), 10000, &why);
        if (address.empty())
            return "no accessibility bus: " + why + "\n" + slurp(b.launcher.err_path);
        b.address = std::make_unique<EnvSetting>("AT_SPI_BUS_ADDRESS", address.c_str());
        atspi_set_timeout(5000, 15000);
        if (atspi_init() != 0)
            return "libatspi did not start";
        // Listening before any window starts, so that no change of a status line is missed.
        b.listener = atspi_event_listener_new(&ScreenReaderView::OnNameChange, nullptr, nullptr);
        if (!atspi_event_listener_register(b.listener, "object:property-change:accessible-name",
                                           nullptr))
            return "cannot listen to name changes";
        return "";
    }

    void SetUp() override
    {
        ASSERT_TRUE(buses->error.empty()) << buses->error;
        statusNames.clear();
        EnvSetting bridge("NO_AT_BRIDGE", nullptr);
        EnvSetting data("XDG_DATA_HOME", scratch.path().c_str());
        demo = spawn_child({TAVRIN_DEMO_PATH}, scratch.path());
        ASSERT_GT(demo.pid, 0);
        ASSERT_TRUE(Pump(
            [&] { return slurp(demo.err_path).find("busy=00\n") != std::string::npos; }, 20000))
            << slurp(demo.err_path);
        ASSERT_TRUE(Pump([&] { return (frame = FindFrame()) != nullptr; }, 10000))
            << "the window is not on the accessibility bus";
    }

    void TearDown() override
    {
        if (frame)
            g_object_unref(frame);
        if (demo.pid > 0) {
            kill(demo.pid, SIGTERM);
            wait_exit(demo.pid, 10);
        }
    }

    // The demo's frame among the applications on the accessibility bus.
    AtspiAccessible* FindFrame() const
    {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        AtspiAccessible* found = nullptr;
        const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
        for (gint i = 0; i < apps && !found; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!app)
                continue;
            if (static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr)) == demo.pid) {
                // Read afresh on every question: the window changes under the test.
                atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
                const gint windows = atspi_accessible_get_child_count(app, nullptr);
                for (gint w = 0; w < windows && !found; ++w) {
                    AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
                    if (window && Take(atspi_accessible_get_name(window, nullptr)) == kWindowTitle)
                        found = window;
                    else if (window)
                        g_object_unref(window);
                }
            }
            g_object_unref(app);
        }
        g_object_unref(desktop);
        return found;
    }

    // The names that the status line took, in order.
    static void OnNameChange(AtspiEvent* event, void*)
    {
        if (event->source &&
            atspi_accessible_get_role(event->source, nullptr) == ATSPI_ROLE_STATUS_BAR &&
            G_VALUE_HOLDS_STRING(&event->any_data))
            statusNames.push_back(g_value_get_string(&event->any_data));
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }
    static bool Announced(const std::string& status)
    {
        for (const std::string& name : statusNames)
            if (name == status)
                return true;
        return false;
    }

    static inline Buses* buses = nullptr;
    static inline std::vector<std::string> statusNames;
    ScratchDir scratch;
    ChildHandle demo;
    AtspiAccessible* frame = nullptr;
};

TEST_F(ScreenReaderView, EveryControlHasTheNameRoleAndDescriptionThatAScreenReaderAnnounces)
{
    const Tree tree(frame);
    struct Expected {
        AtspiRole role;
        const char* name;
        const char* description;  // nullptr: whatever the toolkit gives
    };
    // The demo's transmitter: 100.00 MHz, presets 98.70 and 104.20 MHz, firmware 1.0.
    const Expected controls[] = {
        {ATSPI_ROLE_PANEL, "Tune Frequency", nullptr},
        {ATSPI_ROLE_SPIN_BUTTON, "Frequency in MHz",
         "100.00, from 87.50 to 108.00 in steps of 0.05"},
        // The entry's arrows, which the entry offers in full: marked for screen readers to
        // skip, and named as the entry for those that do not.
        {ATSPI_ROLE_REDUNDANT_OBJECT, "Frequency in MHz",
         "100.00, from 87.50 to 108.00 in steps of 0.05"},
        {ATSPI_ROLE_CHECK_BOX, "TxOff", "Switches the transmit power off"},
        {ATSPI_ROLE_PUSH_BUTTON, "Preset 1: 98.70 MHz",
         "Stores the frequency of the entry as preset 1"},
        {ATSPI_ROLE_LABEL, "98.70 MHz", nullptr},
        {ATSPI_ROLE_PUSH_BUTTON, "Preset 2: 104.20 MHz",
         "Stores the frequency of the entry as preset 2"},
        {ATSPI_ROLE_LABEL, "104.20 MHz", nullptr},
        {ATSPI_ROLE_PANEL, "PowerScan", nullptr},
        {ATSPI_ROLE_PUSH_BUTTON, "Start",
         "Measures the whole band and tunes to the quietest channel"},
        {ATSPI_ROLE_PROGRESS_BAR, "Power scan progress", nullptr},
        {ATSPI_ROLE_PUSH_BUTTON, "Report",
         "Shows the measurements of the last power scan as a plot"},
        {ATSPI_ROLE_PANEL, "RDS", nullptr},
        {ATSPI_ROLE_TEXT, "RDS text", "Up to 96 characters, sent to the radio with Enter or Send"},
        {ATSPI_ROLE_PUSH_BUTTON, "Send", nullptr},
        {ATSPI_ROLE_CHECK_BOX, "Automatically send Winamp title", nullptr},
        {ATSPI_ROLE_CHECK_BOX, "Wrap words", nullptr},
        {ATSPI_ROLE_ICON, "Tavrin logo", nullptr},
        {ATSPI_ROLE_PUSH_BUTTON, "About", nullptr},
        {ATSPI_ROLE_PUSH_BUTTON, "Quit", nullptr},
        {ATSPI_ROLE_STATUS_BAR, "Device connected: firmware version 1.0", nullptr},
    };
    for (const Expected& c : controls) {
        SCOPED_TRACE(Take(atspi_role_get_name(c.role)) + " " + c.name);
        const Node* node = tree.Find(c.role, c.name);
        ASSERT_NE(node, nullptr) << tree.Dump();
        if (c.description) {
            EXPECT_EQ(node->description, c.description);
        }
    }
    // Whatever the keyboard can reach, and whatever offers to change a value, has a name
    // to announce: a screen reader that reviews the window meets the parts that the mouse
    // uses too (the frequency entry's arrows).
    for (const Node& node : tree.nodes)
        if (node.focusable || node.role == ATSPI_ROLE_SPIN_BUTTON) {
            EXPECT_FALSE(node.name.empty()) << node.role_name << "\n" << tree.Dump();
        }
}

// The status line is announced at each change; the gauge tells the scan's progress, and
// the entry's description the frequency that the scan tuned to.
TEST_F(ScreenReaderView, TheStatusLineAndTheGaugeFollowAPowerScan)
{
    // The announcements of the start may still be on their way over the bus.
    EXPECT_TRUE(Pump([] { return Announced("Device connected"); }, 10000));
    EXPECT_TRUE(Pump([] { return Announced("Device connected: firmware version 1.0"); }, 10000));

    const Tree before(frame);
    const Node* start = before.Find(ATSPI_ROLE_PUSH_BUTTON, "Start");
    ASSERT_NE(start, nullptr) << before.Dump();
    AtspiAction* click = atspi_accessible_get_action_iface(start->object);
    ASSERT_NE(click, nullptr);
    EXPECT_TRUE(atspi_action_do_action(click, 0, nullptr));
    g_object_unref(click);
    EXPECT_TRUE(Pump([&] { return Announced("Power Scan..."); }, 10000));

    const Node* gauge = before.Find(ATSPI_ROLE_PROGRESS_BAR, "Power scan progress");
    ASSERT_NE(gauge, nullptr);
    AtspiValue* progress = atspi_accessible_get_value_iface(gauge->object);
    ASSERT_NE(progress, nullptr);
    double seen = 0;
    EXPECT_TRUE(Pump(
        [&] {
            seen = std::max(seen, atspi_value_get_current_value(progress, nullptr));
            return seen > 0 || Announced("PowerScan completed.");
        },
        20000));
    EXPECT_GT(seen, 0) << "the gauge never showed progress";
    g_object_unref(progress);

    ASSERT_TRUE(Pump([&] { return Announced("PowerScan completed."); }, 30000))
        << slurp(demo.err_path);
    // The result beside Report, and the entry tuned to it.
    const Tree after(frame);
    const Node* result = nullptr;
    for (const Node& node : after.nodes)
        if (node.description == "Quietest channel of the last power scan")
            result = &node;
    ASSERT_NE(result, nullptr) << after.Dump();
    const size_t unit = result->name.find(" MHz");
    ASSERT_NE(unit, std::string::npos) << result->name;
    const Node* entry = after.Find(ATSPI_ROLE_SPIN_BUTTON, "Frequency in MHz");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->description,
              result->name.substr(0, unit) + ", from 87.50 to 108.00 in steps of 0.05");
}

}  // namespace
