// tavrinctl's commands: the checks of every value before anything is sent, the choice
// of transmitter, and each command as a short sequence of access library calls.
#include "ctl.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <istream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "command_line.h"
#include "emulated_bus.h"
#include "files.h"
#include "hid_platform.h"
#include "library_output.h"
#include "plot.h"
#include "report.h"
#include "scan_progress.h"
#include "stop_signals.h"
#include "tavrin.h"
#include "tavrin_devices.h"
#include "title_source.h"
#include "values.h"

namespace tavrinctl {

using tavrin::Access;
using tavrin::Transmitter;

namespace {

constexpr unsigned kScanPollMs = 1000;
// A scan of the emulated transmitter takes seconds; no transmitter should need minutes.
constexpr unsigned kScanLimitMs = 5 * 60 * 1000;
constexpr unsigned kReadyPollMs = 250;
constexpr unsigned kReadyLimitMs = 30 * 1000;
// The window's title timer: a new song shows within a second.
constexpr unsigned kTitlePollMs = 1000;
constexpr size_t kPlayerNameMax = 255;
constexpr const char* kNoTransmitter =
    "no transmitter found; check its USB cable; for a transmitter without access right, "
    "install the udev rule 70-tavrin.rules (see tavrinctl(1)); to try tavrinctl without "
    "one, use --emulate";
constexpr const char* kUdevHint =
    "install the udev rule 70-tavrin.rules and plug the transmitter in again "
    "(see \"Access to the transmitter\" in the README, or tavrinctl(1))";

// The transmitter, a file or gnuplot failed; the message says what and why.
struct Failure {
    std::string message;
};

// ---- The library session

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

// The time of day in front of each line of follow-title.
std::string local_time_of_day()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[16] = "";
    if (localtime_r(&now, &local))
        std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

class Ctl {
public:
    Ctl(const CommandLine& cl, std::istream& in, std::ostream& out, std::ostream& err,
        std::function<void(unsigned)> sleep, const Environment& env)
        : cl_(cl), in_(in), out_(out), err_(err),
          sleep_(std::move(sleep)), env_(env)
    {
    }

    int run(const std::string& command)
    {
        if (cl_.has("device")) {
            const auto n = parse_uint(cl_.value("device"), TAVRIN_MAX_INTERFACES - 1);
            if (!n)
                throw UsageError{"device must be a number from 0 to " +
                                 std::to_string(TAVRIN_MAX_INTERFACES - 1) + ", not '" +
                                 cl_.value("device") + "'"};
            device_ = *n;
        }
        verbose_ = cl_.has("verbose");
        return (this->*command_of(command))();
    }

    int list();
    int status();
    int tune();
    int preset();
    int power();
    int leds();
    int rds();
    int scan();
    int follow_title();
    int help();

private:
    using Command = int (Ctl::*)();
    static Command command_of(const std::string& name);

    // Argument checks
    void expect_args(size_t n, const char* what);
    std::string rds_text_argument();
    std::string read_rds_input();
    void tell_what_found_no_frame(const std::string& text, size_t step);
    std::string data_path_for_scan();
    void check_files_for_scan(const std::string& data, const std::string& png);
    PlotFiles plot_files_for_scan(const std::string& data);
    std::string player_argument();

    // follow-title
    struct Following;
    std::string time_of_day() const
    {
        return env_.time_of_day ? env_.time_of_day() : local_time_of_day();
    }
    void say(std::string& said, const std::string& what);
    void open_for_title(Following& f);
    void lost_transmitter(Following& f);
    std::string current_title(Following& f);
    void send_title(Following& f, const std::string& title);

    // The transmitter
    // *absent, when given, tells a missing transmitter from one that would not open.
    void open_transmitter(bool* absent = nullptr);
    void prepare(int need_minor, const char* feature);
    void wait_until_ready();
    [[noreturn]] void fail(const std::string& what);

    // A library call; what the transport printed on the way is shown only on request.
    template <class Fn>
    auto call(Fn fn) -> decltype(fn())
    {
        decltype(fn()) result{};
        const std::string printed = printed_by([&] { result = fn(); });
        if (verbose_)
            err_ << printed << std::flush;
        return result;
    }

    void sleep(unsigned ms) { sleep_(ms); }

    const CommandLine& cl_;
    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
    std::function<void(unsigned)> sleep_;
    const Environment& env_;
    bool verbose_ = false;
    unsigned device_ = 0;
    std::string device_path_;
    tavrin_versions versions_{};
};

void Ctl::expect_args(size_t n, const char* what)
{
    if (cl_.args.size() < n)
        throw UsageError{cl_.command + " needs " + what};
    if (cl_.args.size() > n)
        throw UsageError{"too many arguments for " + cl_.command + ": '" + cl_.args[n] + "'"};
}

[[noreturn]] void Ctl::fail(const std::string& what)
{
    throw Failure{what + ": " + tavrin_err_line()};
}

void Ctl::open_transmitter(bool* absent)
{
    const std::vector<Transmitter> found = tavrin::find_transmitters();
    if (absent)
        *absent = device_ >= found.size();
    if (found.empty())
        throw Failure{kNoTransmitter};
    if (device_ >= found.size())
        throw Failure{format("there is no transmitter %u: %zu found (see 'tavrinctl list')",
                             device_, found.size())};
    const Transmitter& t = found[device_];
    device_path_ = t.path;
    const std::string which = format("transmitter %u (%s)", device_, t.path.c_str());
    switch (t.access) {
    case Access::Ready:
        break;
    case Access::HeldByOther:
        throw Failure{which + " is held by another program"};
    case Access::NoPermission:
        throw Failure{"no access right to " + which + ": " + kUdevHint};
    case Access::Failed:
        throw Failure{which + " cannot be opened: " + t.error};
    }
    const int index = tavrin::open_index(found, device_);
    if (call([&] { return tavrin_open(index); }) != 0)
        fail("cannot open " + which);
}

// Opens the transmitter, reads its versions (the compatibility test of the window as
// well) and, for a feature of later firmware, checks that it has it.
void Ctl::prepare(int need_minor, const char* feature)
{
    open_transmitter();
    if (call([&] { return tavrin_get_versions(&versions_); }) != 0)
        fail("cannot read the firmware version");
    const bool new_enough = versions_.fw_major != 0 || versions_.fw_minor >= need_minor;
    if (!new_enough)
        throw Failure{format("this transmitter's firmware %u.%u has no %s; it needs 0.%d or later",
                             versions_.fw_major, versions_.fw_minor, feature, need_minor)};
}

// A transmitter that has just been plugged in, or is scanning, says so in its busy
// byte; like the window, a command waits for it before changing anything.
void Ctl::wait_until_ready()
{
    for (unsigned waited = 0;; waited += kReadyPollMs) {
        tavrin_info info{};
        if (call([&] { return tavrin_get_info(&info); }) != 0)
            fail("cannot read the transmitter's state");
        if (info.busy == 0)
            return;
        if (waited >= kReadyLimitMs)
            throw Failure{format("the transmitter stayed busy (busy byte %02X) for %u s",
                                 info.busy, kReadyLimitMs / 1000)};
        if (waited == 0)
            err_ << "tavrinctl: waiting for the transmitter to be ready...\n" << std::flush;
        sleep(kReadyPollMs);
    }
}

int Ctl::help()
{
    if (cl_.args.size() > 1)
        throw UsageError{"too many arguments for help: '" + cl_.args[1] + "'"};
    if (cl_.args.empty()) {
        print_general_help(out_);
        return kExitOk;
    }
    const CommandInfo* c = find_command(cl_.args[0]);
    if (!c)
        throw UsageError{"unknown command '" + cl_.args[0] + "'; the commands are " +
                         command_names()};
    print_command_help(out_, *c);
    return kExitOk;
}

int Ctl::list()
{
    expect_args(0, "");
    const std::vector<Transmitter> found = tavrin::find_transmitters();
    if (found.empty())
        throw Failure{kNoTransmitter};
    size_t width = 4;
    for (const Transmitter& t : found)
        width = t.path.size() > width ? t.path.size() : width;
    out_ << format("DEVICE  %-*s  STATE\n", static_cast<int>(width), "PATH");
    bool denied = false;
    for (size_t i = 0; i < found.size(); ++i) {
        out_ << format("%-6zu  %-*s  %s\n", i, static_cast<int>(width), found[i].path.c_str(),
                       tavrin::describe(found[i]).c_str());
        denied = denied || found[i].access == Access::NoPermission;
    }
    if (denied)
        err_ << "tavrinctl: for a transmitter without access right, " << kUdevHint << "\n";
    return kExitOk;
}

int Ctl::status()
{
    expect_args(0, "");
    prepare(0, "");
    tavrin_info info{};
    if (call([&] { return tavrin_get_info(&info); }) != 0)
        fail("cannot read the transmitter's state");
    const tavrin_versions& v = versions_;
    if (!cl_.has("json")) {
        out_ << format("Transmitter %u: %s\n", device_, device_path_.c_str());
        out_ << printed_by([&] { tavrin_show_versions(&v); });
        out_ << printed_by([&] { tavrin_show_info(&info); });
        return kExitOk;
    }
    const auto pair = [](const char c[2]) { return std::string{c[0], '.', c[1]}; };
    out_ << "{\n"
         << format("  \"device\": %u,\n", device_)
         << "  \"path\": " << json_string(device_path_) << ",\n"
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

uint16_t frequency_argument(const std::string& text)
{
    const auto count = parse_frequency(text);
    if (!count)
        throw UsageError{"frequency must be from 87.50 to 108.00 (MHz), not '" + text + "'"};
    return *count;
}

int Ctl::tune()
{
    expect_args(1, "a frequency from 87.50 to 108.00 (MHz)");
    const uint16_t count = frequency_argument(cl_.args[0]);
    prepare(0, "");
    wait_until_ready();
    if (call([&] { return tavrin_set_frequency(count / 100.0f); }) == 0.0f)
        fail("cannot set the frequency");
    out_ << format("Frequency set to %.2f MHz\n", count / 100.0);
    return kExitOk;
}

int Ctl::preset()
{
    expect_args(2, "a preset (1 or 2) and a frequency from 87.50 to 108.00 (MHz)");
    const auto slot = parse_uint(cl_.args[0], 2);
    if (!slot || *slot == 0)
        throw UsageError{"preset must be 1 or 2, not '" + cl_.args[0] + "'"};
    const uint16_t count = frequency_argument(cl_.args[1]);
    prepare(0, "");
    wait_until_ready();
    if (call([&] { return tavrin_set_preset(*slot - 1, count / 100.0f); }) <= 0.0f)
        fail(format("cannot store preset %u", *slot));
    out_ << format("Preset %u set to %.2f MHz\n", *slot, count / 100.0);
    return kExitOk;
}

int Ctl::power()
{
    expect_args(1, "on, off or a power from 0 to 120 (dBuV)");
    const auto dbuv = parse_power(cl_.args[0]);
    if (!dbuv)
        throw UsageError{"power must be on, off or a level from 0 to 120 (dBuV), not '" +
                         cl_.args[0] + "'"};
    prepare(8, "transmit power control");
    wait_until_ready();
    if (call([&] { return tavrin_set_power(*dbuv); }) != 0)
        fail("cannot set the transmit power");
    if (*dbuv == 0)
        out_ << "Transmitter off (0 dBuV)\n";
    else
        out_ << format("Transmit power set to %u dBuV\n", *dbuv);
    return kExitOk;
}

int Ctl::leds()
{
    expect_args(1, "an LED byte from 0 to 255");
    const auto byte = parse_uint(cl_.args[0], 255, true);
    if (!byte)
        throw UsageError{"LED byte must be from 0 to 255 (or 0x00 to 0xFF, 0b0 to 0b11111111), "
                         "not '" + cl_.args[0] + "'"};
    prepare(0, "");
    wait_until_ready();
    if (call([&] { return tavrin_set_leds(static_cast<uint8_t>(*byte)); }) != 0)
        fail("cannot set the LEDs");
    out_ << format("LEDs set to 0x%02X\n", *byte);
    return kExitOk;
}

// Standard input of `rds -`, read no further than 96 characters can take: four bytes
// of UTF-8 each and a line end. More is too long however much follows, so that
// `yes | tavrinctl rds -` ends.
std::string Ctl::read_rds_input()
{
    constexpr size_t kMaxInputBytes = TAVRIN_RDS_MAX_CHARS * 4 + 2;
    std::string text(kMaxInputBytes + 1, '\0');
    errno = 0;
    in_.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in_.gcount()));
    if (in_.bad() || (env_.input_error && env_.input_error())) {
        const int error = errno;
        throw Failure{std::string("cannot read the RDS text from standard input") +
                      (error ? std::string(": ") + std::strerror(error) : "")};
    }
    if (text.size() > kMaxInputBytes)
        throw UsageError{format("RDS text from standard input is longer than %zu characters",
                                TAVRIN_RDS_MAX_CHARS)};
    return text;
}

// The text of `rds` as the transmitter gets it: the words joined by blanks, or standard
// input for "-"; line ends and other control characters become blanks, since a display
// has no lines or tabs; Latin-1.
std::string Ctl::rds_text_argument()
{
    if (cl_.args.empty())
        throw UsageError{"rds needs a text of up to 96 characters, or '-' to read it from "
                         "standard input"};
    std::string text;
    if (cl_.args.size() == 1 && cl_.args[0] == "-") {
        text = read_rds_input();
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    } else {
        for (size_t i = 0; i < cl_.args.size(); ++i)
            text += (i ? " " : "") + cl_.args[i];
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

// Latin-1 text as the user is shown it, in UTF-8, with its control characters (C0, DEL
// and C1) escaped so that none reaches the terminal raw.
std::string shown_text(const std::string& latin1)
{
    std::string escaped;
    for (unsigned char c : latin1) {
        if (c == '\t')
            escaped += "\\t";
        else if (is_control_character(c))
            escaped += format("\\x%02x", c);
        else
            escaped += static_cast<char>(c);
    }
    return latin1_to_utf8(escaped);
}

// Word wrap (step 0) and scrolling stop at 12 frames: what found no frame is named,
// so that a long text is not taken for sent whole.
void Ctl::tell_what_found_no_frame(const std::string& text, size_t step)
{
    const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    size_t first = tavrin_rds_unsent(text.c_str(), static_cast<int>(step));
    size_t last = text.size();
    while (first < last && is_blank(text[first]))
        ++first;
    while (last > first && is_blank(text[last - 1]))
        --last;
    if (first < last)
        err_ << "tavrinctl: the transmitter shows at most 12 frames of 8 characters; not sent: "
             << shown_text(text.substr(first, last - first)) << "\n";
}

int Ctl::rds()
{
    int modes = 0;
    for (const char* mode : {"wrap", "scroll", "raw"})
        modes += cl_.has(mode) ? 1 : 0;
    if (modes > 1)
        throw UsageError{"choose one of --wrap, --scroll and --raw"};
    unsigned step = 0;
    if (cl_.has("scroll")) {
        const auto n = parse_uint(cl_.value("scroll"), TAVRIN_RDS_MAX_CHARS);
        if (!n || *n == 0)
            throw UsageError{"scroll step must be from 1 to 96, not '" + cl_.value("scroll") + "'"};
        step = *n;
    }
    const std::string text = rds_text_argument();
    prepare(7, "RDS");
    wait_until_ready();
    int result;
    std::string how;
    if (cl_.has("raw")) {
        result = call([&] { return tavrin_set_rds_str(text.c_str()); });
        how = "unchanged";
    } else if (step) {
        result = call([&] { return tavrin_set_rds_scroll(text.c_str(), static_cast<int>(step)); });
        how = format("scrolling by %u", step);
    } else {
        result = call([&] { return tavrin_set_rds_wrap(text.c_str()); });
        how = "word wrap";
    }
    if (result != 0)
        fail("cannot send the RDS text");
    out_ << "RDS text sent (" << how << "): " << shown_text(text) << "\n";
    if (!cl_.has("raw"))
        tell_what_found_no_frame(text, step);
    return kExitOk;
}

// The data file: the one given, or the window's. The window's directory is only made
// once there is a file to put into it; until then it must be one that can be made.
std::string Ctl::data_path_for_scan()
{
    if (cl_.has("data"))
        return cl_.value("data");
    return report_user_dir() + report_path_separator + report_dat_name;
}

void Ctl::check_files_for_scan(const std::string& data, const std::string& png)
{
    if (!png.empty() && same_file(data, png))
        throw UsageError{"the plot '" + png + "' would overwrite the data file; give --plot " +
                         "another file"};
    const std::string dir = report_directory_of(data);
    std::string problem;
    if (!cl_.has("data") && !is_directory(dir))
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

PlotFiles Ctl::plot_files_for_scan(const std::string& data)
{
    PlotFiles files;
    files.data = data;
    files.png = cl_.value("plot");
    const std::string program_dir = report_directory_of(report_program_file());
    files.gnuplot = report_find_gnuplot(program_dir, std::getenv("PATH"));
    if (!report_gnuplot_found(files.gnuplot))
        throw Failure{"gnuplot was not found; install it (Debian: gnuplot-nox) to draw the plot"};
    files.script = report_resources_dir(program_dir) + report_gp_name;
    if (!is_regular_file(files.script))
        throw Failure{"the plot script '" + files.script + "' is missing"};
    return files;
}

int Ctl::scan()
{
    expect_args(0, "");
    const std::string data = data_path_for_scan();
    const bool plot = cl_.has("plot");
    check_files_for_scan(data, plot ? cl_.value("plot") : "");
    const PlotFiles plot_files = plot ? plot_files_for_scan(data) : PlotFiles();
    prepare(8, "power scan");
    wait_until_ready();
    if (call(tavrin_start_power_scan) != 0)
        fail("cannot start the power scan");

    ScanProgress progress(err_, env_.progress_on_terminal);
    for (unsigned waited = 0;; waited += kScanPollMs) {
        if (waited >= kScanLimitMs) {
            progress.abandon();
            throw Failure{format("the power scan did not end within %u minutes",
                                 kScanLimitMs / 60000)};
        }
        sleep(kScanPollMs);
        // Emptied before the call, the error text tells whether it failed where the
        // result alone cannot: a progress of 0 is also the end of the scan.
        tavrin_clear_err();
        const float mhz = call(tavrin_get_power_scan_progress);
        if (tavrin_get_err()[0] != '\0') {
            progress.abandon();
            if (!call(tavrin_connected))
                fail("the transmitter was disconnected during the power scan");
            fail("cannot read the power scan progress");
        }
        if (mhz <= 0.0f)
            break;
        progress.show(mhz);
    }
    progress.finish();

    if (!cl_.has("data") && !report_make_directories(report_user_dir()))
        throw Failure{"cannot create the directory of the data file '" + data + "': " +
                      std::strerror(errno)};
    // The result is a frequency even when the data file could not be written; only the
    // error text tells.
    tavrin_clear_err();
    const float best = call([&] { return tavrin_get_power_scan_result(data.c_str()); });
    if (best < 0.0f)
        fail("the power scan gave no result");
    const bool data_written = tavrin_get_err()[0] == '\0';
    const std::string data_problem = tavrin_err_line();
    const auto best_count = parse_frequency(format("%.2f", best));
    if (!best_count)
        throw Failure{format("the power scan recommends no frequency in the band (%.2f MHz)", best)};
    out_ << format("Recommended frequency: %.2f MHz\n", best);

    int status = kExitOk;
    if (data_written) {
        out_ << "Data written to " << data << "\n";
    } else {
        err_ << "tavrinctl: " << data_problem << "\n";
        status = kExitFailed;
    }
    // The results are out before gnuplot runs, whatever becomes of the plot.
    out_.flush();
    if (plot && data_written) {
        const std::string problem = render_plot(plot_files, env_.plot_limit_s);
        if (problem.empty()) {
            out_ << "Plot written to " << plot_files.png << "\n";
        } else {
            err_ << "tavrinctl: " << problem << "\n";
            status = kExitFailed;
        }
    }
    if (cl_.has("tune")) {
        if (call([&] { return tavrin_set_frequency(*best_count / 100.0f); }) == 0.0f)
            fail("cannot tune to the recommended frequency");
        out_ << format("Frequency set to %.2f MHz\n", *best_count / 100.0);
    }
    return status;
}

// ---- follow-title

struct Ctl::Following {
    const char* player = nullptr;  // --player, or nullptr for the preferred one
    bool raw = false;
    bool open = false;
    bool gone = false;  // it was open and went away: its absence is said already
    // The title last sent, UTF-8, "" for none: the window's m_lastTitle, emptied while
    // there is no transmitter, so that one that comes back gets the current title.
    std::string last_title;
    // What was said last about the transmitter and about the title source: each is
    // said once, until it changes.
    std::string said_transmitter;
    std::string said_source;
};

// --player: the part of a bus name after "org.mpris.MediaPlayer2.", or the whole name;
// only the characters that a bus name may have.
std::string Ctl::player_argument()
{
    const std::string& name = cl_.value("player");
    bool ok = !name.empty() && name.size() <= kPlayerNameMax;
    for (unsigned char c : name)
        ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.');
    if (!ok)
        throw UsageError{"player must be the end of a media player's bus name, such as vlc "
                         "(letters, digits, '_', '-' and '.'), not '" + shown_text(name) + "'"};
    return name;
}

void Ctl::say(std::string& said, const std::string& what)
{
    if (what == said)
        return;
    said = what;
    err_ << time_of_day() << " tavrinctl: " << what << "\n" << std::flush;
}

// Opens the transmitter for RDS; one that is missing, held elsewhere or does not
// answer is waited for, one whose firmware has no RDS ends the command.
void Ctl::open_for_title(Following& f)
{
    bool absent = false;
    try {
        open_transmitter(&absent);
    } catch (const Failure& e) {
        if (!(f.gone && absent))
            say(f.said_transmitter, "waiting for a transmitter: " + e.message);
        return;
    }
    if (call([&] { return tavrin_get_versions(&versions_); }) != 0) {
        say(f.said_transmitter, "waiting for a transmitter: cannot read the firmware version: " +
                                    tavrin_err_line());
        call([] { tavrin_close(); return 0; });
        return;
    }
    if (versions_.fw_major == 0 && versions_.fw_minor < 7) {
        call([] { tavrin_close(); return 0; });
        throw Failure{format("this transmitter's firmware %u.%u has no RDS; it needs 0.7 or later",
                             versions_.fw_major, versions_.fw_minor)};
    }
    f.open = true;
    f.gone = false;
    f.last_title.clear();
    say(f.said_transmitter, format("transmitter %u (%s) ready", device_, device_path_.c_str()));
}

void Ctl::lost_transmitter(Following& f)
{
    call([] { tavrin_close(); return 0; });
    f.open = false;
    f.gone = true;
    say(f.said_transmitter, format("transmitter %u (%s) is gone; waiting for it to come back",
                                   device_, device_path_.c_str()));
}

// The title as the window takes it: the preferred player's (or the named one's), with
// the window text's clean-up; "" for none.
std::string Ctl::current_title(Following& f)
{
    const TitleReading reading = read_title(f.player);
    if (!reading.bus_reached) {
        say(f.said_source,
            "no session bus to ask for the title; run tavrinctl in the user's session, "
            "or name the bus in DBUS_SESSION_BUS_ADDRESS (for example " + session_bus_example() +
            "); waiting for it");
    } else if (!reading.players) {
        say(f.said_source, f.player ? "no media player '" + std::string(f.player) +
                                          "' on the session bus; waiting for it"
                                    : "no media player on the session bus; waiting for one");
    } else {
        f.said_source.clear();
    }
    return reading.title;
}

// Sends a title that differs from the last one sent. A busy transmitter, or one that
// refused it, gets it again at the next poll.
void Ctl::send_title(Following& f, const std::string& title)
{
    tavrin_info info{};
    if (call([&] { return tavrin_get_info(&info); }) != 0) {
        if (!call(tavrin_connected))
            lost_transmitter(f);
        else
            say(f.said_transmitter, "cannot read the transmitter's state: " + tavrin_err_line());
        return;
    }
    if (info.busy != 0) {
        say(f.said_transmitter,
            format("the transmitter is busy (busy byte %02X); waiting for it", info.busy));
        return;
    }
    std::string text = utf8_to_latin1(title);
    if (text.size() > TAVRIN_RDS_MAX_CHARS)
        text.resize(TAVRIN_RDS_MAX_CHARS);
    const int result = call([&] {
        return f.raw ? tavrin_set_rds_str(text.c_str()) : tavrin_set_rds_wrap(text.c_str());
    });
    if (result != 0) {
        if (!call(tavrin_connected))
            lost_transmitter(f);
        else
            say(f.said_transmitter, "cannot send the RDS text: " + tavrin_err_line());
        return;
    }
    f.last_title = title;
    f.said_transmitter.clear();
    out_ << time_of_day() << " "
         << (title.empty() ? std::string("RDS text cleared: no title")
                           : "RDS text sent: " + shown_text(text))
         << "\n" << std::flush;
}

int Ctl::follow_title()
{
    const std::string unavailable = title_source_unavailable();
    if (!unavailable.empty())
        throw Failure{unavailable};
    expect_args(0, "");
    std::string player;
    if (cl_.has("player"))
        player = player_argument();
    Following f;
    f.player = player.empty() ? nullptr : player.c_str();
    f.raw = cl_.has("raw");

    // The bus connection is closed however the command ends, as the window closes it.
    struct BusClosed {
        ~BusClosed() { close_title_source(); }
    } bus_closed;
    std::optional<StopSignals> signals;
    std::function<bool()> stop_requested = env_.stop_requested;
    std::function<void(unsigned)> wait = sleep_;
    if (!stop_requested) {
        signals.emplace();
        stop_requested = [&] { return signals->requested(); };
        if (!env_.sleep)
            wait = [&](unsigned ms) { signals->wait(ms); };
    }
    while (!stop_requested() && out_) {
        if (!f.open)
            open_for_title(f);
        const std::string title = current_title(f);
        if (f.open) {
            if (title != f.last_title)
                send_title(f, title);
            else if (!call(tavrin_connected))
                lost_transmitter(f);
        }
        if (stop_requested() || !out_)
            break;
        wait(kTitlePollMs);
    }
    if (stop_requested())
        err_ << time_of_day() << " tavrinctl: stopped; the RDS text stays as it is\n";
    return kExitOk;
}

Ctl::Command Ctl::command_of(const std::string& name)
{
    static const std::map<std::string, Command> commands = {
        {"list", &Ctl::list},     {"status", &Ctl::status}, {"tune", &Ctl::tune},
        {"preset", &Ctl::preset}, {"power", &Ctl::power},   {"leds", &Ctl::leds},
        {"rds", &Ctl::rds},       {"scan", &Ctl::scan},     {"help", &Ctl::help},
        {"follow-title", &Ctl::follow_title},
    };
    return commands.at(name);
}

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
    const CommandInfo* command = find_command(cl.command);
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

    LibrarySession session(platform);
    Ctl ctl(cl, in, out, err, sleep, env);
    try {
        return ctl.run(command->name);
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
