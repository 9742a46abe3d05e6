// The now-playing title's costs, each on a private session bus with the tests' media
// player (tests/support), which tells of its changes as most players do. Prints
// key=value lines; usage: bench_title MODE ARG
//   tick CALLS       one look at the title with a playing player and nothing changed:
//                    tick_cpu_us, and the messages our connection sent and the reads
//                    the player answered meanwhile (tick_messages, tick_player_asked)
//   latency RUNS     follow-title in this process on an emulated transmitter, songs more
//                    than a second apart: from the player's new song to the first report
//                    4 (latency_ms, the median; latency_max_ms)
//   flood SECONDS    the same with a new song about every millisecond for SECONDS: the
//                    texts that went out meanwhile (flood_texts), and from the last song
//                    to its text (flood_last_ms)
//   opencost RUNS    what a text costs on the emulated transmitter when it is opened,
//                    used and closed again for it, as follow-title does, against one
//                    kept open (opencost_shared_us, opencost_held_us, medians)
//   idle SECONDS TAVRINCTL
//                    the program's follow-title with a paused player: idle_wakeups
//                    (voluntary context switches of all its threads) and seconds
#include <dirent.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "ctl.h"
#include "emulated_bus.h"
#include "hid_platform.h"
#include "tavrin.h"
#include "tavrin_devices.h"
#include "session_bus.h"
#include "slurp.h"
#include "test_player.h"
#include "title.h"

namespace {

double cpu_ms()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A call to the bus daemon on a connection of the bench's own.
GVariant* ask_daemon(GDBusConnection* bus, const char* interface, const char* method,
                     GVariant* parameters, const char* reply_type)
{
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       interface, method, parameters, G_VARIANT_TYPE(reply_type),
                                       G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
}

// The messages that the daemon received from the connections of this process other than
// `own` (the title module's), from the daemon's statistics.
long messages_from_us(GDBusConnection* own)
{
    long total = 0;
    GVariant* names = ask_daemon(own, "org.freedesktop.DBus", "ListNames", nullptr, "(as)");
    if (names == nullptr)
        return -1;
    GVariantIter* iter;
    const gchar* name;
    g_variant_get(names, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name)) {
        if (name[0] != ':' || std::string(name) == g_dbus_connection_get_unique_name(own))
            continue;
        GVariant* pid = ask_daemon(own, "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                   g_variant_new("(s)", name), "(u)");
        guint32 p = 0;
        if (pid) {
            g_variant_get(pid, "(u)", &p);
            g_variant_unref(pid);
        }
        if (p != static_cast<guint32>(getpid()))
            continue;
        GVariant* stats = ask_daemon(own, "org.freedesktop.DBus.Debug.Stats",
                                     "GetConnectionStats", g_variant_new("(s)", name), "(a{sv})");
        if (stats == nullptr)
            return -1;
        GVariant* dict = g_variant_get_child_value(stats, 0);
        guint32 incoming = 0;
        g_variant_lookup(dict, "IncomingMessages", "u", &incoming);
        total += incoming;
        g_variant_unref(dict);
        g_variant_unref(stats);
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return total;
}

// Asks until the title is `expected`, for two seconds at most.
bool title_becomes(const std::string& expected)
{
    const double end = now_ms() + 2000;
    do {
        const char* t = title_get();
        if (t != nullptr && expected == t)
            return true;
        usleep(2000);
    } while (now_ms() < end);
    return false;
}

int tick(int calls)
{
    SessionBus session;
    TestPlayer player("vlc");
    if (!session.ok() || !player.ok() || !player.signal_changes() || !player.play("Air", "One"))
        return 1;
    // One told change, and the player is taken at its word.
    title_get();
    if (!player.play("Air", "Two") || !title_becomes("Air - Two"))
        return 1;
    GDBusConnection* own =
        g_dbus_connection_new_for_address_sync(getenv("DBUS_SESSION_BUS_ADDRESS"),
                                               static_cast<GDBusConnectionFlags>(
                                                   G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    const long messages0 = messages_from_us(own);
    const int asked0 = player.times_asked();
    const double c0 = cpu_ms();
    for (int i = 0; i < calls; ++i)
        title_get();
    const double c1 = cpu_ms();
    const long messages1 = messages_from_us(own);
    std::printf("tick_cpu_us=%.3f\ntick_messages=%ld\ntick_player_asked=%d\n",
                (c1 - c0) * 1e3 / calls, messages0 < 0 ? -1 : messages1 - messages0,
                player.times_asked() - asked0);
    g_object_unref(own);
    mpris_disconnect();
    return 0;
}

// follow-title in a thread of this process on an emulated transmitter, with a player
// that tells of its changes; `first_report4` is when the first report 4 went after it
// was last set to 0; `texts` counts the texts the transmitter completed.
class FollowTitleRun {
public:
    FollowTitleRun()
    {
        config_.busy_after_plug_ms = 0;
        bus_.plug_transmitter(config_);
        bus_.after_exchange = [this](int number, const tavrin_emu::ReportRecord& r) {
            if (r.kind == tavrin_emu::ReportRecord::Set && !r.bytes.empty() && r.bytes[0] == 4 &&
                first_report4 == 0)
                first_report4 = now_ms();
            texts = bus_.transmitter(number)->rds_texts_completed();
        };
        env_.platform = &bus_;
        env_.stop_requested = [this] { return stop_.load(); };
    }
    bool start(TestPlayer& player)
    {
        if (!player.ok() || !player.signal_changes() || !player.play("Air", "Start"))
            return false;
        thread_ = std::thread([this] {
            const char* argv[] = {"tavrinctl", "follow-title", nullptr};
            tavrinctl::tavrinctl_main(2, const_cast<char**>(argv), in_, out_, err_, env_);
        });
        usleep(500000);
        return true;
    }
    void stop(TestPlayer& player)
    {
        stop_ = true;
        player.play("Air", "Last");  // wakes it to see the stop
        thread_.join();
    }
    // Waits up to `ms` for a report 4 after first_report4 was set to 0.
    bool report4_within(double ms)
    {
        const double end = now_ms() + ms;
        while (first_report4 == 0 && now_ms() < end)
            usleep(200);
        return first_report4 > 0;
    }

    std::atomic<double> first_report4{0};
    std::atomic<int> texts{0};

private:
    tavrin_emu::SystemClock clock_;
    tavrin_emu::EmulatedBus bus_{clock_};
    tavrin_emu::TransmitterConfig config_;
    tavrinctl::Environment env_;
    std::atomic<bool> stop_{false};
    std::ostringstream out_, err_;
    std::istringstream in_;
    std::thread thread_;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int latency(int runs)
{
    SessionBus session;
    TestPlayer player("vlc");
    FollowTitleRun follow;
    if (!session.ok() || !follow.start(player))
        return 1;
    std::vector<double> latencies;
    // The first changes make the player trusted; they are not counted.
    for (int i = 0; i < runs + 2; ++i) {
        // More than a second after the last text, so that the one-text-a-second rule
        // holds nothing back: this is the reaction alone.
        usleep(1200000);
        follow.first_report4 = 0;
        const double t0 = now_ms();
        player.play("Air", "Song " + std::to_string(i));
        if (follow.report4_within(3000) && i >= 2)
            latencies.push_back(follow.first_report4 - t0);
    }
    follow.stop(player);
    mpris_disconnect();
    std::printf("latency_ms=%.2f\nlatency_max_ms=%.2f\n", median(latencies),
                latencies.empty() ? -1.0 : *std::max_element(latencies.begin(), latencies.end()));
    return 0;
}

int flood(int seconds)
{
    SessionBus session;
    TestPlayer player("vlc");
    FollowTitleRun follow;
    if (!session.ok() || !follow.start(player))
        return 1;
    usleep(1200000);
    const int texts0 = follow.texts;
    const int last = player.flood(seconds * 1000);
    // flood() answers once its last song is set.
    const double t_last = now_ms();
    const int during = follow.texts - texts0;
    follow.first_report4 = 0;
    const bool arrived = last > 0 && follow.report4_within(3000);
    follow.stop(player);
    mpris_disconnect();
    std::printf("flood_texts=%d\nflood_seconds=%d\nflood_last_ms=%.2f\n", during, seconds,
                arrived ? follow.first_report4 - t_last : -1.0);
    return 0;
}

// One text of "Air - Song" on a transmitter of the emulated bus: `shared` opens it for
// the text (search, open, busy byte, text, close) as follow-title does; otherwise it
// stays open and only the busy byte and the text cross.
double text_us(bool shared, int runs)
{
    tavrin_emu::SystemClock clock;
    tavrin_emu::EmulatedBus bus(clock);
    tavrin_emu::TransmitterConfig config;
    config.busy_after_plug_ms = 0;
    bus.plug_transmitter(config);
    HIDSetPlatform(&bus);
    tavrin_init();
    std::vector<double> times;
    if (!shared)
        tavrin_open(0);
    for (int i = 0; i < runs; ++i) {
        const double t0 = now_ms();
        if (shared) {
            const std::vector<tavrin::Transmitter> found = tavrin::find_transmitters();
            if (found.empty() || tavrin_open(tavrin::open_index(found, 0)) != 0)
                return -1;
        }
        tavrin_info info{};
        tavrin_get_info(&info);
        tavrin_set_rds_wrap("Air - Song");
        if (shared)
            tavrin_close();
        times.push_back((now_ms() - t0) * 1e3);
    }
    tavrin_done();
    HIDSetPlatform(nullptr);
    return median(times);
}

int opencost(int runs)
{
    std::printf("opencost_shared_us=%.1f\nopencost_held_us=%.1f\n", text_us(true, runs),
                text_us(false, runs));
    return 0;
}

// Voluntary context switches of each thread of `pid`, by thread.
std::map<std::string, long> wakeups_of(pid_t pid)
{
    std::map<std::string, long> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return threads;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream status(dir + "/" + e->d_name + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                threads[e->d_name] = std::atol(line.c_str() + 24);
    }
    closedir(d);
    return threads;
}

// The wake-ups between two looks: each thread's own, a thread started in between counted
// whole. A thread that ended in between takes its last ones with it (GLib's idle worker
// threads end after a while): a sum over the threads alive at each look could then even
// fall.
long wakeups_between(const std::map<std::string, long>& before,
                     const std::map<std::string, long>& after)
{
    long total = 0;
    for (const auto& [thread, count] : after) {
        const auto earlier = before.find(thread);
        total += count - (earlier == before.end() ? 0 : earlier->second);
    }
    return total;
}

int idle(double seconds, const std::string& tavrinctl)
{
    SessionBus session;
    TestPlayer player("vlc");
    if (!session.ok() || !player.ok() || !player.signal_changes() || !player.play("Air", "One"))
        return 1;
    ScratchDir dir;
    const ChildHandle child = spawn_child({tavrinctl, "--emulate", "follow-title"}, dir.path());
    const double end = now_ms() + 10000;
    while (slurp(child.out_path).find("Air - One") == std::string::npos && now_ms() < end)
        usleep(20000);
    player.play("Air", "Two");  // told: the player is trusted
    player.pause();
    usleep(2000000);
    const std::map<std::string, long> w0 = wakeups_of(child.pid);
    const double t0 = now_ms();
    usleep(static_cast<useconds_t>(seconds * 1e6));
    const std::map<std::string, long> w1 = wakeups_of(child.pid);
    const double s = (now_ms() - t0) / 1e3;
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
    std::printf("idle_wakeups=%ld\nseconds=%.2f\n", wakeups_between(w0, w1), s);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "tick")
        return tick(argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000);
    if (mode == "latency")
        return latency(argc > 2 ? std::max(1, std::atoi(argv[2])) : 10);
    if (mode == "flood")
        return flood(argc > 2 ? std::max(1, std::atoi(argv[2])) : 10);
    if (mode == "opencost")
        return opencost(argc > 2 ? std::max(1, std::atoi(argv[2])) : 200);
    if (mode == "idle" && argc > 3)
        return idle(std::atof(argv[2]), argv[3]);
    std::fprintf(
        stderr,
        "usage: %s tick CALLS | latency RUNS | flood SECONDS | opencost RUNS | idle SECONDS "
        "TAVRINCTL\n",
        argv[0]);
    return 2;
}
