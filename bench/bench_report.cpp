// make bench: runs the window benchmarks and the library's, each beside its reference
// in the same run, and prints one markdown table with the machine it was taken on.
// Run under a display (xvfb-run); usage: bench_report BIN_DIR [IDLE_SECONDS] [RUNS]
#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wx/version.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Launches the benchmark programs as child processes, reads back the figures they print, and turns
// them into one markdown table on standard output. A child's output goes to a file in the scratch
// directory; it is parsed after the child has ended, as key=value lines or, for the library, as
// CSV. main runs most programs one after another, but starts the idle ones together so that they
// share the same stretch of time. Figures pass as name-to-number maps, in which a missing name
// reads as 0, and are formatted into rows that are printed at the end.
extern char** environ;

namespace {

using Values = std::map<std::string, double>;

// CLOCK_MONOTONIC is one clock for the whole system, so a time taken here can be subtracted from
// one taken in a child. That is what lets the child work out its start-up time from the value
// start puts in the environment.
double monotonic_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string scratch_dir()
{
    // The name is kept between calls, so the directory is made once and all output files land in
    // the same place.
    static std::string dir;
    if (dir.empty()) {
        // mkdtemp writes the chosen letters over the six X in place, so the template has to be a
        // writable string and holds the final name afterwards.
        std::string templ = "/tmp/tavrin-bench-XXXXXX";
        dir = mkdtemp(templ.data()) ? templ : "/tmp";
    }
    return dir;
}

// Starts a program with its output into a file; returns its pid.
pid_t start(const std::vector<std::string>& argv, const std::string& out)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets an empty standard input, its standard output in the file and its error output
    // discarded, so toolkit warnings cannot mix with the figures.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Truncation matters because the repeated runs reuse one file name: without it, the tail of a
    // longer earlier output could be read as part of the new one.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The pointers borrow the strings of argv, which outlive the spawn call; posix_spawn finds the
    // end of the list by the null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The launch time, for the child's start-up figure.
    setenv("TAVRIN_BENCH_T0_MS", std::to_string(monotonic_ms()).c_str(), 1);
    pid_t pid = -1;
    // posix_spawn searches no PATH, so args[0] must be a path to the program. It reports failure
    // by its return value, and pid is set back to -1 then, which finish understands as nothing to
    // wait for.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the child first, so that its output is complete, then collects the lines of the form
// key=value. Values go through atof, so text that is no number becomes 0, and a key printed twice
// keeps its last value.
Values finish(pid_t pid, const std::string& out)
{
    Values v;
    int status = 0;
    // A pid of -1 would make waitpid wait for any child, and so could take the exit of another one
    // that is still to be collected.
    if (pid > 0)
        waitpid(pid, &status, 0);
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        // The first equals sign splits the line: "startup_ms=182.5" gives the key startup_ms and
        // the value 182.5. Lines without one are passed over.
        if (eq != std::string::npos)
            v[line.substr(0, eq)] = std::atof(line.c_str() + eq + 1);
    }
    return v;
}

// Returns only when the child has ended, so programs measured with successive calls do not disturb
// each other. The name picks the output file and is no part of the measurement.
Values run(const std::vector<std::string>& argv, const std::string& name)
{
    const std::string out = scratch_dir() + "/" + name + ".out";
    return finish(start(argv, out), out);
}

// Takes a copy because it sorts, which leaves the caller's samples in the order they were taken.
// An even count gives the mean of the two middle values: 1, 2, 3 and 10 give 2.5. No samples give
// 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One table line, its cells already formatted in column order, so that a cell can hold a dash or a
// remark beside its number. The goal is only printed; nothing here compares it with the measured
// value.
struct Row {
    std::string figure, measured, reference, ratio, goal;
};

// The format must take exactly one double. The result is cut at 63 characters.
std::string fmt(const char* f, double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, f, x);
    return buf;
}

// A reference of 0, which is also what a missing figure reads as, gives a dash instead of a
// division by zero.
std::string ratio(double a, double b)
{
    return b > 0 ? fmt("%.2f", a / b) : "-";
}

// Google Benchmark's CSV: name,iterations,real_time,cpu_time,time_unit,...
std::map<std::string, double> library_ns(const std::string& bin)
{
    const std::string out = scratch_dir() + "/library.csv";
    // The minimum time is in seconds and applies to each benchmark of the library program.
    const pid_t pid = start({bin, "--benchmark_format=csv", "--benchmark_min_time=0.2"}, out);
    int status = 0;
    waitpid(pid, &status, 0);
    std::map<std::string, double> ns;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string field; std::getline(s, field, ',');)
            f.push_back(field);
        // Passes over the header and lines with too few fields to hold a time and its unit.
        if (f.size() < 5 || f[0] == "name")
            continue;
        // The CSV has the names in quotes; they must go, or lookups such as BM_Exchange would not
        // match.
        f[0].erase(std::remove(f[0].begin(), f[0].end(), '"'), f[0].end());
        // Brings all units to nanoseconds: 1.5 us becomes 1500. Any other unit, ns included,
        // counts as 1.
        const double unit = f[4] == "us" ? 1e3 : f[4] == "ms" ? 1e6 : f[4] == "s" ? 1e9 : 1;
        ns[f[0]] = std::atof(f[3].c_str()) * unit;  // CPU time
    }
    return ns;
}

std::string machine()
{
    std::string cpu = "unknown CPU";
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0) {
            // Skips the colon and the blank after it. The entry repeats for each logical
            // processor, so the first one is enough.
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    utsname u{};
    uname(&u);
    long mem_kb = 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    // The first line of meminfo is the total memory: key takes its label and mem_kb the number in
    // kB.
    meminfo >> key >> mem_kb;
    // Both divisions round down, so 16000000 kB shows as 15 GB. The processor count is of logical
    // processors online.
    return cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, " +
           std::to_string(mem_kb / 1024 / 1024) + " GB, Linux " + u.release + ", wxWidgets " +
           std::to_string(wxMAJOR_VERSION) + "." + std::to_string(wxMINOR_VERSION) + "." +
           std::to_string(wxRELEASE_NUMBER) + " (GTK 3), Xvfb";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BIN_DIR [IDLE_SECONDS] [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string bin = argv[1];
    const std::string idle_s = argc > 2 ? argv[2] : "60";
    // Zero, a negative number or text that is no number ends up as one run, so the medians have a
    // sample.
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    const std::string window = bin + "/bench_window";
    const std::string minimal = bin + "/bench_minimal";
    // The window writes its report files into a data directory of its own here.
    setenv("XDG_DATA_HOME", scratch_dir().c_str(), 1);
    std::vector<Row> rows;

    const std::string controls = bin + "/bench_controls";
    // Start-up and memory: the programs in turn, so that a noisy moment hits all.
    std::vector<double> t_win, t_min, t_ctl, m_win, m_min, m_ctl;
    std::map<std::string, std::vector<double>> steps;
    // One uncounted run of each program, so that loading its files from disk for the first time
    // does not weigh on the first sample.
    run({minimal, "startup"}, "warm-min");
    run({controls, "startup"}, "warm-ctl");
    run({window, "startup"}, "warm-win");
    for (int i = 0; i < runs; ++i) {
        Values a = run({minimal, "startup"}, "min");
        Values c = run({controls, "startup"}, "ctl");
        Values b = run({window, "startup"}, "win");
        t_min.push_back(a["startup_ms"]);
        m_min.push_back(a["hwm_kb"]);
        t_ctl.push_back(c["startup_ms"]);
        m_ctl.push_back(c["hwm_kb"]);
        t_win.push_back(b["startup_ms"]);
        m_win.push_back(b["hwm_kb"]);
        // Sums the steps the window timed itself. What is left of its start-up time is the way to
        // the first idle event: 200 ms in all with 180 ms in steps leaves 20 ms.
        double last = 0;
        for (const auto& [key, ms] : b)
            if (key.rfind("step_", 0) == 0) {
                steps[key].push_back(ms);
                last += ms;
            }
        steps["step_to_first_idle_ms"].push_back(b["startup_ms"] - last);
    }
    const double st_w = median(t_win), st_m = median(t_min), st_c = median(t_ctl);
    rows.push_back({"Start-up to the shown window, median of " + std::to_string(runs) + " (ms)",
                    fmt("%.0f", st_w), fmt("%.0f", st_c) + " (the same controls alone)",
                    ratio(st_w, st_c), "<= 1.10"});
    rows.push_back({"Start-up to the shown window, against one empty frame (ms)", fmt("%.0f", st_w),
                    fmt("%.0f", st_m) + " (one-frame wxWidgets program)", ratio(st_w, st_m), "-"});
    std::string profile;
    // The list sets the order of the profile, since the map would give the steps alphabetically. A
    // step the window did not report shows as 0.0.
    for (const char* step : {"toolkit", "banner", "report_files", "library", "translations",
                             "frame", "first_device_check", "shown", "to_first_idle"}) {
        const std::string key = std::string("step_") + step + "_ms";
        if (!profile.empty())
            profile += ", ";
        profile += std::string(step) + " " + fmt("%.1f", median(steps[key]));
    }
    rows.push_back({"Start-up profile of the window, medians (ms)", profile, "-", "-", "-"});
    const double hw_w = median(m_win), hw_m = median(m_min), hw_c = median(m_ctl);
    rows.push_back({"Peak resident memory, idle window (MB)", fmt("%.1f", hw_w / 1024),
                    fmt("%.1f", hw_c / 1024) + " (the same controls alone)", ratio(hw_w, hw_c),
                    "<= 1.05"});
    rows.push_back({"Peak resident memory, against one empty frame (MB)", fmt("%.1f", hw_w / 1024),
                    fmt("%.1f", hw_m / 1024) + " (one-frame wxWidgets program)", ratio(hw_w, hw_m),
                    "-"});

    // Idle: the three programs side by side over the same seconds.
    const std::string d = scratch_dir();
    // All five are started before any is waited for, each with an output file of its own, so that
    // their measurements overlap and the machine's background load falls on all alike.
    const pid_t p_min = start({minimal, "idle", idle_s, "3"}, d + "/idle-min.out");
    const pid_t p_none = start({window, "idle", idle_s, "3"}, d + "/idle-none.out");
    const pid_t p_demo = start({window, "idle-demo", idle_s, "4"}, d + "/idle-demo.out");
    const pid_t p_told = start({window, "idle-empty", idle_s, "3"}, d + "/idle-told.out");
    const pid_t p_tick = start({controls, "idle-timer", idle_s, "3"}, d + "/idle-tick.out");
    // The order of collecting does not matter: a child that ended earlier keeps its exit status
    // until its own pid is waited for.
    Values i_min = finish(p_min, d + "/idle-min.out");
    Values i_none = finish(p_none, d + "/idle-none.out");
    Values i_demo = finish(p_demo, d + "/idle-demo.out");
    Values i_told = finish(p_told, d + "/idle-told.out");
    Values i_tick = finish(p_tick, d + "/idle-tick.out");
    // Only chooses the wording of the row's name; the measurement is the same either way.
    const bool udev = access("/run/udev/control", F_OK) == 0;
    const std::string none_name = std::string("without transmitter, this machine's hidraw (") +
                                  (udev ? "udev's monitor" : "no udev: a search every tick") + ")";
    // Divides by the time the child measured, not the time asked for, since its timer can fire
    // late. A child that reported nothing gives 0.
    const auto per_s = [](Values& v, const char* key) {
        return v["seconds"] > 0 ? v[key] / v["seconds"] : 0.0;
    };
    const double base_wake = per_s(i_min, "wakeups");
    // The polling needs one wake-up a second per running timer: the device timer, and
    // the title timer once the RDS controls are on.
    struct Idle {
        const char* name;
        Values* v;
        int timers;
    };
    for (const Idle& idle : {Idle{none_name.c_str(), &i_none, 1},
                             Idle{"without transmitter, a bus that tells of plugging", &i_told, 1},
                             Idle{"with a validated emulated transmitter", &i_demo, 2}}) {
        const double wake = per_s(*idle.v, "wakeups");
        // With 0.5 wake-ups a second for the empty frame and two timers the need is 2.5; a
        // measured 2.4 then gives the ratio 0.96.
        const double need = base_wake + idle.timers;
        rows.push_back({std::string("Idle wake-ups per second, ") + idle.name, fmt("%.2f", wake),
                        fmt("%.2f", need) + " (toolkit's own + " + std::to_string(idle.timers) +
                            " timer" + (idle.timers > 1 ? "s" : "") + ")",
                        ratio(wake, need), "<= 1.00"});
        rows.push_back({std::string("Idle CPU time, ") + idle.name + " (ms per s)",
                        fmt("%.3f", per_s(*idle.v, "cpu_ms")),
                        fmt("%.3f", per_s(i_min, "cpu_ms")) + " (one-frame program idle)",
                        ratio(per_s(*idle.v, "cpu_ms"), per_s(i_min, "cpu_ms")), "<= 2.00"});
    }

    // What the toolkit alone spends on a timer's tick in such a window.
    rows.push_back({"Idle CPU time, the same controls alone with a 1 s timer that does nothing "
                    "(ms per s)",
                    fmt("%.3f", per_s(i_tick, "cpu_ms")),
                    fmt("%.3f", per_s(i_min, "cpu_ms")) + " (one-frame program idle)",
                    ratio(per_s(i_tick, "cpu_ms"), per_s(i_min, "cpu_ms")), "-"});

    // The title and follow-title, on a private session bus with a player that tells.
    if (access((bin + "/bench_title").c_str(), X_OK) == 0) {
        // The arguments after the mode are passed as text; 2000 is the number of ticks, the same
        // as in the name of the messages row below.
        Values t = run({bin + "/bench_title", "tick", "2000"}, "title-tick");
        rows.push_back({"One title tick, a playing player, nothing changed (CPU us)",
                        fmt("%.2f", t["tick_cpu_us"]), "50 (goal)", ratio(t["tick_cpu_us"], 50),
                        "< 50 us"});
        rows.push_back({"Bus messages sent by 2000 such title ticks (reads the player answered)",
                        fmt("%.0f", t["tick_messages"]) + " (" +
                            fmt("%.0f", t["tick_player_asked"]) + ")",
                        "0", "-", "0"});
        Values l = run({bin + "/bench_title", "latency", std::to_string(std::max(3, runs))},
                       "title-latency");
        // The settle time (300 ms) is part of the reaction: the goal is less than 100 ms
        // more, and never over 500 ms.
        rows.push_back({"follow-title: a player's new song, a second or more after the last, to "
                        "the first report 4, median (ms)",
                        fmt("%.1f", l["latency_ms"]) + " (max " + fmt("%.1f", l["latency_max_ms"]) + ")",
                        "400 (goal)", ratio(l["latency_ms"], 400), "< 400 ms, max 500 ms"});
        // The flood lasts 10 s, so the reference of 10 texts stands for one text a second.
        Values f = run({bin + "/bench_title", "flood", "10"}, "title-flood");
        rows.push_back({"follow-title: a new song every millisecond for 10 s: texts sent meanwhile "
                        "(the last song to its text, ms)",
                        fmt("%.0f", f["flood_texts"]) + " (" + fmt("%.1f", f["flood_last_ms"]) + ")",
                        "10 (goal)", ratio(f["flood_texts"], 10),
                        "<= 1 a second, last < 1000 ms"});
        Values o = run({bin + "/bench_title", "opencost", "200"}, "title-opencost");
        rows.push_back({"follow-title: one text with the transmitter opened and closed for it, "
                        "emulated bus (us)",
                        fmt("%.1f", o["opencost_shared_us"]),
                        fmt("%.1f", o["opencost_held_us"]) + " (kept open)",
                        ratio(o["opencost_shared_us"], o["opencost_held_us"]), "-"});
        Values w = run({bin + "/bench_title", "idle", idle_s, bin + "/tavrinctl"}, "title-idle");
        // The child prints a count over its own seconds; the rate is worked out here, and is 0 if
        // it reported no time.
        const double wps = w["seconds"] > 0 ? w["idle_wakeups"] / w["seconds"] : 0;
        rows.push_back({"follow-title idle wake-ups per second, paused player", fmt("%.3f", wps),
                        "0.1 (goal)", ratio(wps, 0.1), "< 0.1"});
    }

    // tavrinctl serve: the API's tune, and what a phone loads first.
    if (access((bin + "/bench_serve").c_str(), X_OK) == 0) {
        // At least 20 tunes are asked for even when fewer runs were given.
        Values sv = run({bin + "/bench_serve", std::to_string(std::max(20, runs))}, "serve");
        rows.push_back({"serve: POST /api/tune to report 1 on the wire, median (ms)",
                        fmt("%.2f", sv["tune_ms"]) + " (max " +
                            fmt("%.2f", sv["tune_max_ms"]) + ")",
                        "100 (goal)", ratio(sv["tune_ms"], 100), "< 100 ms"});
        rows.push_back({"serve: bytes of the page's first load (the page alone)",
                        fmt("%.0f", sv["first_load_bytes"]) + " (" +
                            fmt("%.0f", sv["page_bytes"]) + ")",
                        "102400 (goal)", ratio(sv["first_load_bytes"], 102400), "< 100 kB"});
    }

    // The figure comes in microseconds and is shown in milliseconds: 250 becomes 0.250.
    Values poll = run({window, "poll64", "300"}, "poll64");
    rows.push_back({"One device poll, 64 HID interfaces, no transmitter (CPU ms)",
                    fmt("%.3f", poll["poll_cpu_us"] / 1e3), "1 ms (goal)",
                    ratio(poll["poll_cpu_us"] / 1e3, 1.0), "< 1 ms"});

    // The library.
    std::map<std::string, double> ns = library_ns(bin + "/bench_library");
    const auto us = [](double v) { return fmt("%.2f", v / 1e3); };
    // The names must match the functions registered in the library benchmark; an unknown one reads
    // as 0 and shows as 0.00.
    rows.push_back({"Library: one command exchange, emulated bus (us)", us(ns["BM_Exchange"]),
                    us(ns["BM_ExchangeReference_BusAlone"]) + " (the bus alone)",
                    ratio(ns["BM_Exchange"], ns["BM_ExchangeReference_BusAlone"]), "-"});
    // The map holds nanoseconds, so the reference of 1000 us is 1e6 here: 20000 ns shows as 20.00
    // with the ratio 0.02.
    rows.push_back({"Library: power scan analysis, 206 levels (us)",
                    us(ns["BM_PowerScanAnalysis206"]), "1000 (a poll's budget)",
                    ratio(ns["BM_PowerScanAnalysis206"], 1e6), "-"});
    rows.push_back({"Library: word wrap of 96 characters (us)", us(ns["BM_WordWrap96"]),
                    "1000 (a poll's budget)", ratio(ns["BM_WordWrap96"], 1e6), "-"});
    rows.push_back({"Library: tavrin_get_device_list, 64 interfaces (us)",
                    us(ns["BM_GetDeviceList64"]),
                    us(ns["BM_GetDeviceListReference_BusListing64"]) + " (the bus's listing)",
                    ratio(ns["BM_GetDeviceList64"], ns["BM_GetDeviceListReference_BusListing64"]),
                    "-"});

    std::printf("| figure | measured | reference | ratio | goal |\n|---|---|---|---|---|\n");
    for (const Row& r : rows)
        std::printf("| %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.measured.c_str(),
                    r.reference.c_str(), r.ratio.c_str(), r.goal.c_str());
    std::printf("\nMachine: %s; idle over %s s.\n", machine().c_str(), idle_s.c_str());
    std::string cleanup = "rm -rf " + scratch_dir();
    if (std::system(cleanup.c_str()) != 0)
        return 1;
    return 0;
}
