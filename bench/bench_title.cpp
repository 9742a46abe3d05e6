// The now-playing title's costs, each on a private session bus with the tests' media
// player (tests/support), which tells of its changes as most players do. Prints
// key=value lines; usage: bench_title MODE ARG
//   tick CALLS       one look at the title with a playing player and nothing changed:
//                    tick_cpu_us, and the messages our connection sent and the reads
//                    the player answered meanwhile (tick_messages, tick_player_asked)
//   latency RUNS     follow-title in this process on an emulated transmitter: from the
//                    player's new song to the first report 4 (latency_ms, the median)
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

int latency(int runs)
{
    SessionBus session;
    TestPlayer player("vlc");
    if (!session.ok() || !player.ok() || !player.signal_changes() || !player.play("Air", "Start"))
        return 1;
    tavrin_emu::SystemClock clock;
    tavrin_emu::EmulatedBus bus(clock);
    tavrin_emu::TransmitterConfig config;
    config.busy_after_plug_ms = 0;
    bus.plug_transmitter(config);
    std::atomic<double> first_report4{0};
    std::atomic<bool> stop{false};
    bus.after_exchange = [&](int, const tavrin_emu::ReportRecord& r) {
        if (r.kind == tavrin_emu::ReportRecord::Set && !r.bytes.empty() && r.bytes[0] == 4 &&
            first_report4 == 0)
            first_report4 = now_ms();
    };
    tavrinctl::Environment env;
    env.platform = &bus;
    env.stop_requested = [&] { return stop.load(); };
    std::ostringstream out, err;
    std::istringstream in;
    std::thread follow([&] {
        const char* argv[] = {"tavrinctl", "follow-title", nullptr};
        tavrinctl::tavrinctl_main(2, const_cast<char**>(argv), in, out, err, env);
    });
    std::vector<double> latencies;
    usleep(500000);
    // The first changes make the player trusted; they are not counted.
    for (int i = 0; i < runs + 2; ++i) {
        first_report4 = 0;
        const double t0 = now_ms();
        player.play("Air", "Song " + std::to_string(i));
        while (first_report4 == 0 && now_ms() < t0 + 3000)
            usleep(200);
        if (i >= 2 && first_report4 > 0)
            latencies.push_back(first_report4 - t0);
        usleep(300000);
    }
    stop = true;
    player.play("Air", "Last");  // wakes it to see the stop
    follow.join();
    mpris_disconnect();
    std::sort(latencies.begin(), latencies.end());
    std::printf("latency_ms=%.2f\nlatency_max_ms=%.2f\n",
                latencies.empty() ? -1.0 : latencies[latencies.size() / 2],
                latencies.empty() ? -1.0 : latencies.back());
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
    if (mode == "idle" && argc > 3)
        return idle(std::atof(argv[2]), argv[3]);
    std::fprintf(stderr, "usage: %s tick CALLS | latency RUNS | idle SECONDS TAVRINCTL\n", argv[0]);
    return 2;
}
