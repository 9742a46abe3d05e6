// tavrinctl's commands and its entry: the command line read, the platform chosen (the
// system's HID, or the emulated bus of --emulate), and the command's row run: its first
// checks, its argument count, then its function, each a short sequence of access library
// calls; each way it fails becomes a message and a status.
#include "ctl.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "emulated_bus.h"
#include "files.h"
#include "hid_platform.h"
#include "plot.h"
#include "report.h"
#include "scan_progress.h"
#include "session.h"
#include "stop_signals.h"
#include "tavrin.h"
#include "tavrin_devices.h"
#include "title_source.h"
#include "values.h"

namespace tavrinctl {

// ---- list, status, tune, preset, power, leds

using tavrin::Access;
using tavrin::Transmitter;

namespace {

uint16_t frequency_argument(const std::string& text)
{
    const auto count = parse_frequency(text);
    if (!count)
        throw UsageError{"frequency must be from 87.50 to 108.00 (MHz), not '" + text + "'"};
    return *count;
}

}  // namespace

int run_list(Session& s)
{
    const std::vector<Transmitter> found = tavrin::find_transmitters();
    if (found.empty())
        throw Failure{kNoTransmitter};
    size_t width = 4;
    for (const Transmitter& t : found)
        width = t.path.size() > width ? t.path.size() : width;
    s.out << format("DEVICE  %-*s  STATE\n", static_cast<int>(width), "PATH");
    bool denied = false;
    for (size_t i = 0; i < found.size(); ++i) {
        s.out << format("%-6zu  %-*s  %s\n", i, static_cast<int>(width), found[i].path.c_str(),
                        tavrin::describe(found[i]).c_str());
        denied = denied || found[i].access == Access::NoPermission;
    }
    if (denied)
        s.err << "tavrinctl: for a transmitter without access right, " << kUdevHint << "\n";
    return kExitOk;
}

int run_status(Session& s)
{
    s.prepare();
    tavrin_info info{};
    if (s.call([&] { return tavrin_get_info(&info); }) != 0)
        s.fail("cannot read the transmitter's state");
    const tavrin_versions& v = s.versions();
    if (!s.cl.has("json")) {
        s.out << format("Transmitter %u: %s\n", s.device, s.device_path().c_str());
        s.out << printed_by([&] { tavrin_show_versions(&v); });
        s.out << printed_by([&] { tavrin_show_info(&info); });
        return kExitOk;
    }
    const auto pair = [](const char c[2]) { return std::string{c[0], '.', c[1]}; };
    s.out << "{\n"
          << format("  \"device\": %u,\n", s.device)
          << "  \"path\": " << json_string(s.device_path()) << ",\n"
          << format("  \"firmware\": \"%u.%u\",\n", v.fw_major, v.fw_minor)
          << format("  \"fw_major\": %u,\n  \"fw_minor\": %u,\n", v.fw_major, v.fw_minor)
          << format("  \"hw_num\": %u,\n", v.hw_num)
          << "  \"hw_rev1\": " << json_string(pair(v.hw_rev1)) << ",\n"
          << format("  \"hw_id\": \"%02X%02X\",\n", v.hw_id[0], v.hw_id[1])
          << "  \"hw_rev2\": " << json_string(pair(v.hw_rev2)) << ",\n"
          << format("  \"freq_mhz\": %.2f,\n", info.freq / 100.0)
          << format("  \"power_dbuv\": %u,\n", info.power)
          << format("  \"busy\": %u,\n", info.busy)
          << format("  \"preset_mhz\": [%.2f, %.2f],\n", info.preset[0] / 100.0,
                    info.preset[1] / 100.0)
          << format("  \"freq_sel\": %u\n", info.freq_sel) << "}\n";
    return kExitOk;
}

int run_tune(Session& s)
{
    const uint16_t count = frequency_argument(s.cl.args[0]);
    s.prepare();
    s.wait_until_ready();
    if (s.call([&] { return tavrin_set_frequency(count / 100.0f); }) == 0.0f)
        s.fail("cannot set the frequency");
    s.out << format("Frequency set to %.2f MHz\n", count / 100.0);
    return kExitOk;
}

int run_preset(Session& s)
{
    const auto slot = parse_uint(s.cl.args[0], 2);
    if (!slot || *slot == 0)
        throw UsageError{"preset must be 1 or 2, not '" + s.cl.args[0] + "'"};
    const uint16_t count = frequency_argument(s.cl.args[1]);
    s.prepare();
    s.wait_until_ready();
    if (s.call([&] { return tavrin_set_preset(*slot - 1, count / 100.0f); }) <= 0.0f)
        s.fail(format("cannot store preset %u", *slot));
    s.out << format("Preset %u set to %.2f MHz\n", *slot, count / 100.0);
    return kExitOk;
}

int run_power(Session& s)
{
    const auto dbuv = parse_power(s.cl.args[0]);
    if (!dbuv)
        throw UsageError{"power must be on, off or a level from 0 to 120 (dBuV), not '" +
                         s.cl.args[0] + "'"};
    s.prepare();
    s.wait_until_ready();
    if (s.call([&] { return tavrin_set_power(*dbuv); }) != 0)
        s.fail("cannot set the transmit power");
    if (*dbuv == 0)
        s.out << "Transmitter off (0 dBuV)\n";
    else
        s.out << format("Transmit power set to %u dBuV\n", *dbuv);
    return kExitOk;
}

int run_leds(Session& s)
{
    const auto byte = parse_uint(s.cl.args[0], 255, true);
    if (!byte)
        throw UsageError{"LED byte must be from 0 to 255 (or 0x00 to 0xFF, 0b0 to 0b11111111), "
                         "not '" + s.cl.args[0] + "'"};
    s.prepare();
    s.wait_until_ready();
    if (s.call([&] { return tavrin_set_leds(static_cast<uint8_t>(*byte)); }) != 0)
        s.fail("cannot set the LEDs");
    s.out << format("LEDs set to 0x%02X\n", *byte);
    return kExitOk;
}

// ---- rds

namespace {

// How the text is cut into frames: unchanged, scrolling by `step`, else word wrap.
struct RdsMode {
    bool raw = false;
    unsigned step = 0;
};

RdsMode rds_mode(const CommandLine& cl)
{
    int modes = 0;
    for (const char* mode : {"wrap", "scroll", "raw"})
        modes += cl.has(mode) ? 1 : 0;
    if (modes > 1)
        throw UsageError{"choose one of --wrap, --scroll and --raw"};
    RdsMode mode;
    mode.raw = cl.has("raw");
    if (cl.has("scroll")) {
        const auto n = parse_uint(cl.value("scroll"), TAVRIN_RDS_MAX_CHARS);
        if (!n || *n == 0)
            throw UsageError{"scroll step must be from 1 to 96, not '" + cl.value("scroll") + "'"};
        mode.step = *n;
    }
    return mode;
}

// Standard input of `rds -`, read no further than 96 characters can take: four bytes
// of UTF-8 each and a line end. More is too long however much follows, so that
// `yes | tavrinctl rds -` ends.
std::string read_rds_input(Session& s)
{
    constexpr size_t kMaxInputBytes = TAVRIN_RDS_MAX_CHARS * 4 + 2;
    std::string text(kMaxInputBytes + 1, '\0');
    errno = 0;
    s.in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(s.in.gcount()));
    if (s.in.bad() || (s.env.input_error && s.env.input_error())) {
        const int error = errno;
        throw Failure{std::string("cannot read the RDS text from standard input") +
                      (error ? std::string(": ") + std::strerror(error) : "")};
    }
    if (text.size() > kMaxInputBytes)
        throw UsageError{format("RDS text from standard input is longer than %zu characters",
                                TAVRIN_RDS_MAX_CHARS)};
    return text;
}

// The text as the transmitter gets it: the words joined by blanks, or standard input
// for "-"; line ends and other control characters become blanks, since a display has
// no lines or tabs; Latin-1.
std::string rds_text_argument(Session& s)
{
    const std::vector<std::string>& args = s.cl.args;
    std::string text;
    if (args.size() == 1 && args[0] == "-") {
        text = read_rds_input(s);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    } else {
        for (size_t i = 0; i < args.size(); ++i)
            text += (i ? " " : "") + args[i];
    }
    // The library takes a C string: a NUL would end the text there, unseen.
    if (text.find('\0') != std::string::npos)
        throw UsageError{"RDS text has a NUL byte, which cannot be sent"};
    // "\r\n" is one line end, so one blank.
    std::string flat;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            flat += text[i];
    const std::string latin1 = utf8_to_latin1(controls_to_spaces(flat));
    if (latin1.size() > TAVRIN_RDS_MAX_CHARS)
        throw UsageError{format("RDS text has %zu characters; at most %zu are allowed",
                                latin1.size(), TAVRIN_RDS_MAX_CHARS)};
    return latin1;
}

// Word wrap (step 0) and scrolling stop at 12 frames: what found no frame is named,
// so that a long text is not taken for sent whole.
void tell_what_found_no_frame(Session& s, const std::string& text, unsigned step)
{
    const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    size_t first = tavrin_rds_unsent(text.c_str(), static_cast<int>(step));
    size_t last = text.size();
    while (first < last && is_blank(text[first]))
        ++first;
    while (last > first && is_blank(text[last - 1]))
        --last;
    if (first < last)
        s.err << "tavrinctl: the transmitter shows at most 12 frames of 8 characters; not sent: "
              << shown_text(text.substr(first, last - first)) << "\n";
}

}  // namespace

void check_rds_options(const CommandLine& cl)
{
    rds_mode(cl);
}

int run_rds(Session& s)
{
    const RdsMode mode = rds_mode(s.cl);
    const std::string text = rds_text_argument(s);
    s.prepare();
    s.wait_until_ready();
    int result;
    std::string how;
    if (mode.raw) {
        result = s.call([&] { return tavrin_set_rds_str(text.c_str()); });
        how = "unchanged";
    } else if (mode.step) {
        const int step = static_cast<int>(mode.step);
        result = s.call([&] { return tavrin_set_rds_scroll(text.c_str(), step); });
        how = format("scrolling by %u", mode.step);
    } else {
        result = s.call([&] { return tavrin_set_rds_wrap(text.c_str()); });
        how = "word wrap";
    }
    if (result != 0)
        s.fail("cannot send the RDS text");
    s.out << "RDS text sent (" << how << "): " << shown_text(text) << "\n";
    if (!mode.raw)
        tell_what_found_no_frame(s, text, mode.step);
    return kExitOk;
}

// ---- scan

namespace {

constexpr unsigned kScanPollMs = 1000;
// A scan of the emulated transmitter takes seconds; no transmitter should need minutes.
constexpr unsigned kScanLimitMs = 5 * 60 * 1000;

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
        throw UsageError{"the plot '" + png + "' would overwrite the data file; give --plot " +
                         "another file"};
    const std::string dir = report_directory_of(data);
    std::string problem;
    if (!cl.has("data") && !is_directory(dir))
        problem = report_directory_problem(dir);
    else
        problem = why_not_writable(data, true);
    if (!problem.empty())
        throw Failure{"cannot write the data file '" + data + "': " + problem};
    if (png.empty())
        return;
    problem = why_not_writable(png, false);
    if (!problem.empty())
        throw Failure{"cannot write the plot '" + png + "': " + problem};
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
        throw Failure{"the plot script '" + files.script + "' is missing"};
    return files;
}

// Polls the running scan until the transmitter reports its end, showing how far it got.
void follow_scan(Session& s)
{
    ScanProgress progress(s.err, s.env.progress_on_terminal);
    for (unsigned waited = 0;; waited += kScanPollMs) {
        if (waited >= kScanLimitMs) {
            progress.abandon();
            throw Failure{format("the power scan did not end within %u minutes",
                                 kScanLimitMs / 60000)};
        }
        s.sleep(kScanPollMs);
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
}

}  // namespace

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
    follow_scan(s);

    if (!s.cl.has("data") && !report_make_directories(report_user_dir()))
        throw Failure{"cannot create the directory of the data file '" + data + "': " +
                      std::strerror(errno)};
    // The result is a frequency even when the data file could not be written; only the
    // error text tells.
    tavrin_clear_err();
    const float best = s.call([&] { return tavrin_get_power_scan_result(data.c_str()); });
    if (best < 0.0f)
        s.fail("the power scan gave no result");
    const bool data_written = tavrin_get_err()[0] == '\0';
    const std::string data_problem = tavrin_err_line();
    const auto best_count = parse_frequency(format("%.2f", best));
    if (!best_count)
        throw Failure{
            format("the power scan recommends no frequency in the band (%.2f MHz)", best)};
    s.out << format("Recommended frequency: %.2f MHz\n", best);

    int status = kExitOk;
    if (data_written) {
        s.out << "Data written to " << data << "\n";
    } else {
        s.err << "tavrinctl: " << data_problem << "\n";
        status = kExitFailed;
    }
    // The results are out before gnuplot runs, whatever becomes of the plot.
    s.out.flush();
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

// ---- follow-title

namespace {

// The window's title timer: a new song shows within a second.
constexpr unsigned kTitlePollMs = 1000;
constexpr size_t kPlayerNameMax = 255;

// The time of day in front of each line.
std::string local_time_of_day()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[16] = "";
    if (localtime_r(&now, &local))
        std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// --player: the part of a bus name after "org.mpris.MediaPlayer2.", or the whole name;
// only the characters that a bus name may have.
std::string player_argument(const CommandLine& cl)
{
    const std::string& name = cl.value("player");
    bool ok = !name.empty() && name.size() <= kPlayerNameMax;
    for (unsigned char c : name)
        ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.');
    if (!ok)
        throw UsageError{"player must be the end of a media player's bus name, such as vlc "
                         "(letters, digits, '_', '-' and '.'), not '" + shown_text(name) + "'"};
    return name;
}

class Follower {
public:
    Follower(Session& s, const char* player, bool raw) : s_(s), player_(player), raw_(raw) {}

    // One look at the transmitter and the title, and the title sent if it changed.
    void poll()
    {
        if (!open_)
            open_for_title();
        const std::string title = current_title();
        if (!open_)
            return;
        if (title != last_title_)
            send_title(title);
        else if (!s_.call(tavrin_connected))
            lost_transmitter();
    }

    std::string time_of_day() const
    {
        return s_.env.time_of_day ? s_.env.time_of_day() : local_time_of_day();
    }

private:
    void say(std::string& said, const std::string& what);
    void open_for_title();
    void lost_transmitter();
    std::string current_title();
    void send_title(const std::string& title);

    Session& s_;
    const char* const player_;  // --player, or nullptr for the preferred one
    const bool raw_;
    bool open_ = false;
    bool gone_ = false;  // it was open and went away: its absence is said already
    // The title last sent, UTF-8, "" for none: the window's m_lastTitle, emptied while
    // there is no transmitter, so that one that comes back gets the current title.
    std::string last_title_;
    // What was said last about the transmitter and about the title source: each is
    // said once, until it changes.
    std::string said_transmitter_;
    std::string said_source_;
};

void Follower::say(std::string& said, const std::string& what)
{
    if (what == said)
        return;
    said = what;
    s_.err << time_of_day() << " tavrinctl: " << what << "\n" << std::flush;
}

// Opens the transmitter for RDS; one that is missing, held elsewhere or does not
// answer is waited for, one whose firmware has no RDS ends the command.
void Follower::open_for_title()
{
    bool absent = false;
    try {
        s_.open_transmitter(&absent);
    } catch (const Failure& e) {
        if (!(gone_ && absent))
            say(said_transmitter_, "waiting for a transmitter: " + e.message);
        return;
    }
    if (!s_.read_versions()) {
        say(said_transmitter_, "waiting for a transmitter: cannot read the firmware version: " +
                                   tavrin_err_line());
        s_.call([] { tavrin_close(); return 0; });
        return;
    }
    if (!s_.has_needed_firmware()) {
        s_.call([] { tavrin_close(); return 0; });
        s_.fail_old_firmware();
    }
    open_ = true;
    gone_ = false;
    last_title_.clear();
    say(said_transmitter_,
        format("transmitter %u (%s) ready", s_.device, s_.device_path().c_str()));
}

void Follower::lost_transmitter()
{
    s_.call([] { tavrin_close(); return 0; });
    open_ = false;
    gone_ = true;
    say(said_transmitter_, format("transmitter %u (%s) is gone; waiting for it to come back",
                                  s_.device, s_.device_path().c_str()));
}

// The title as the window takes it: the preferred player's (or the named one's), with
// the window text's clean-up; "" for none.
std::string Follower::current_title()
{
    const TitleReading reading = read_title(player_);
    if (!reading.bus_reached) {
        say(said_source_,
            "no session bus to ask for the title; run tavrinctl in the user's session, "
            "or name the bus in DBUS_SESSION_BUS_ADDRESS (for example " + session_bus_example() +
            "); waiting for it");
    } else if (!reading.players) {
        say(said_source_, player_ ? "no media player '" + std::string(player_) +
                                        "' on the session bus; waiting for it"
                                  : "no media player on the session bus; waiting for one");
    } else {
        said_source_.clear();
    }
    return reading.title;
}

// Sends a title that differs from the last one sent. A busy transmitter, or one that
// refused it, gets it again at the next poll.
void Follower::send_title(const std::string& title)
{
    tavrin_info info{};
    if (s_.call([&] { return tavrin_get_info(&info); }) != 0) {
        if (!s_.call(tavrin_connected))
            lost_transmitter();
        else
            say(said_transmitter_, "cannot read the transmitter's state: " + tavrin_err_line());
        return;
    }
    if (info.busy != 0) {
        say(said_transmitter_,
            format("the transmitter is busy (busy byte %02X); waiting for it", info.busy));
        return;
    }
    std::string text = utf8_to_latin1(title);
    if (text.size() > TAVRIN_RDS_MAX_CHARS)
        text.resize(TAVRIN_RDS_MAX_CHARS);
    const int result = s_.call([&] {
        return raw_ ? tavrin_set_rds_str(text.c_str()) : tavrin_set_rds_wrap(text.c_str());
    });
    if (result != 0) {
        if (!s_.call(tavrin_connected))
            lost_transmitter();
        else
            say(said_transmitter_, "cannot send the RDS text: " + tavrin_err_line());
        return;
    }
    last_title_ = title;
    said_transmitter_.clear();
    s_.out << time_of_day() << " "
           << (title.empty() ? std::string("RDS text cleared: no title")
                             : "RDS text sent: " + shown_text(text))
           << "\n" << std::flush;
}

}  // namespace

void check_title_source(const CommandLine&)
{
    const std::string unavailable = title_source_unavailable();
    if (!unavailable.empty())
        throw Failure{unavailable};
}

int run_follow_title(Session& s)
{
    const std::string player = s.cl.has("player") ? player_argument(s.cl) : "";
    Follower follower(s, player.empty() ? nullptr : player.c_str(), s.cl.has("raw"));

    // The bus connection is closed however the command ends, as the window closes it.
    struct BusClosed {
        ~BusClosed() { close_title_source(); }
    } bus_closed;
    std::optional<StopSignals> signals;
    std::function<bool()> stop_requested = s.env.stop_requested;
    std::function<void(unsigned)> wait = s.sleep;
    if (!stop_requested) {
        signals.emplace();
        stop_requested = [&] { return signals->requested(); };
        if (!s.env.sleep)
            wait = [&](unsigned ms) { signals->wait(ms); };
    }
    while (!stop_requested() && s.out) {
        follower.poll();
        if (stop_requested() || !s.out)
            break;
        wait(kTitlePollMs);
    }
    if (stop_requested())
        s.err << follower.time_of_day() << " tavrinctl: stopped; the RDS text stays as it is\n";
    return kExitOk;
}

// ---- help

int run_help(Session& s)
{
    if (s.cl.args.empty()) {
        print_general_help(s.out);
        return kExitOk;
    }
    const Command* command = find_command(s.cl.args[0]);
    if (!command)
        throw UsageError{"unknown command '" + s.cl.args[0] + "'; the commands are " +
                         command_names()};
    print_command_help(s.out, *command);
    return kExitOk;
}

// ---- The entry

namespace {

// Selects the platform before the session record exists and gives the default back
// after the record is gone, so that an in-process caller finds the transport as it was.
class LibrarySession {
public:
    explicit LibrarySession(HIDPlatformOps* ops)
    {
        HIDSetPlatform(ops);
        tavrin_init();
    }
    ~LibrarySession()
    {
        tavrin_done();
        HIDSetPlatform(nullptr);
    }
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;
};

// The transmitter of --emulate: ready at once, and a scan of a couple of seconds.
tavrin_emu::TransmitterConfig demo_transmitter()
{
    tavrin_emu::TransmitterConfig config;
    config.busy_after_plug_ms = 0;
    config.scan_ms_per_channel = 10;
    return config;
}

int usage_error(std::ostream& err, const std::string& message, const std::string& command)
{
    err << "tavrinctl: " << message << "\n"
        << "Try 'tavrinctl " << (command.empty() ? "" : command + " ")
        << "--help' for more information.\n";
    return kExitUsage;
}

// --device, as 'tavrinctl list' numbers the transmitters; 0 when not given.
unsigned device_option(const CommandLine& cl)
{
    if (!cl.has("device"))
        return 0;
    const auto n = parse_uint(cl.value("device"), TAVRIN_MAX_INTERFACES - 1);
    if (!n)
        throw UsageError{"device must be a number from 0 to " +
                         std::to_string(TAVRIN_MAX_INTERFACES - 1) + ", not '" +
                         cl.value("device") + "'"};
    return *n;
}

void check_argument_count(const Command& command, const std::vector<std::string>& args)
{
    if (args.size() < command.min_args)
        throw UsageError{std::string(command.name) + " needs " + command.missing};
    if (args.size() > command.max_args)
        throw UsageError{"too many arguments for " + std::string(command.name) + ": '" +
                         args[command.max_args] + "'"};
}

int run_command(Session& s)
{
    if (s.command.check_first)
        s.command.check_first(s.cl);
    check_argument_count(s.command, s.cl.args);
    return s.command.run(s);
}

// The command line, run; the exit status.
int run_command_line(int argc, char** argv, std::istream& in, std::ostream& out,
                     std::ostream& err, const Environment& env)
{
    CommandLine cl;
    try {
        cl = parse_command_line(argc, argv);
    } catch (const UsageError& e) {
        return usage_error(err, e.message, find_command(e.command) ? e.command : "");
    }
    if (cl.has("version")) {
        out << "tavrinctl " << TAVRIN_VERSION << "\n";
        return kExitOk;
    }
    if (cl.command.empty()) {
        if (cl.has("help")) {
            print_general_help(out);
            return kExitOk;
        }
        return usage_error(err, "no command given; the commands are " + command_names(), "");
    }
    const Command* command = find_command(cl.command);
    if (!command)
        return usage_error(err, "unknown command '" + cl.command + "'; the commands are " +
                                    command_names(), "");
    if (cl.has("help")) {
        print_command_help(out, *command);
        return kExitOk;
    }
    try {
        check_options_belong(cl, *command);
    } catch (const UsageError& e) {
        return usage_error(err, e.message, command->name);
    }

    tavrin_emu::SystemClock clock;
    std::unique_ptr<tavrin_emu::EmulatedBus> bus;
    HIDPlatformOps* platform = env.platform;
    if (!platform && cl.has("emulate")) {
        bus = std::make_unique<tavrin_emu::EmulatedBus>(clock);
        bus->plug_transmitter(demo_transmitter());
        platform = bus.get();
    }
    if (!platform)
        platform = &HIDSystemPlatform();
    std::function<void(unsigned)> sleep = env.sleep;
    if (!sleep)
        sleep = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

    LibrarySession library(platform);
    try {
        Session session(*command, cl, device_option(cl), in, out, err, sleep, env);
        return run_command(session);
    } catch (const UsageError& e) {
        return usage_error(err, e.message, command->name);
    } catch (const Failure& e) {
        err << "tavrinctl: " << e.message << "\n";
        return kExitFailed;
    }
}

}  // namespace

int tavrinctl_main(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err,
                   const Environment& env)
{
    const int status = run_command_line(argc, argv, in, out, err, env);
    // Results that never reached their reader (a full disk, a closed output) are a
    // failure, whatever the command did.
    errno = 0;
    out.flush();
    if (out)
        return status;
    const int error = errno;
    err << "tavrinctl: write error" << (error ? std::string(": ") + std::strerror(error) : "")
        << "\n";
    return kExitFailed;
}

}  // namespace tavrinctl
