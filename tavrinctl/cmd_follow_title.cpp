// follow-title: the now-playing title sent over RDS at each change, as the window's
// "Automatically send Winamp title" does, until Ctrl-C or SIGTERM. The transmitter is
// open only while a text goes, so that other commands and the window can use it in
// between. A missing, busy, held or lost transmitter and a missing title source are
// waited for, each said once. A title is sent once it has been steady for a moment, and
// a player that changes its title many times a second gets at most one text a second on
// the radio, the newest.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <ostream>
#include <set>

#include "session.h"
#include "stop_signals.h"
#include "tavrin_devices.h"
#include "title_note.h"
#include "title_source.h"
#include "values.h"

namespace tavrinctl {

namespace {

// The window's title timer: a title that nobody tells of shows within a second.
constexpr unsigned kTitlePollMs = 1000;
// A command holds the transmitter for a moment: a text that finds it held is tried again
// this often.
constexpr unsigned kHeldRetryMs = 200;
// A radio shows a text for seconds: a newer one within a second of the last waits for
// the second to end, and only the newest of those is sent.
constexpr long long kTextIntervalMs = 1000;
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
    // `now` gives milliseconds of a clock that only goes forward.
    Follower(Session& s, const char* player, bool raw, unsigned settle_ms,
             std::function<long long()> now, std::string note_path)
        : s_(s),
          player_(player),
          raw_(raw),
          settle_ms_(settle_ms),
          now_(std::move(now)),
          note_path_(std::move(note_path))
    {
    }

    // One look at the title, and at the transmitter after a notice; the title sent if it
    // changed, has been steady for the settle time and no text went out in the last
    // second. The transmitter is open only for that.
    void poll()
    {
        // The notices are taken at every look, so that they do not wake the next wait.
        if (watch_.search_needed() && open_for_title())
            close();
        // Read with the transmitter closed: a player may take a moment to answer.
        const std::string title = current_title();
        note_title(title);
        if (present_ && validated_ && text_due(title) && open_for_title()) {
            send_title(title);
            if (open_)
                close();
        }
        pending_ = present_ && title != last_title_;
    }

    // How long the next wait may last: without limit when the players tell of their
    // changes and the transmitter's comings and goings are told too; otherwise a second,
    // the window's poll; a title held back is sent when its settle time and its second
    // are over; a transmitter held elsewhere is tried again soon.
    unsigned wait_limit()
    {
        const bool transmitter_told = watch_.fd() >= 0 && watch_.quiet() && !pending_;
        unsigned limit =
            transmitter_told && !title_source_needs_polling() ? kWaitNoLimit : kTitlePollMs;
        // A title that could not go (a busy transmitter) waits for the poll instead.
        const long long held_back_ms = pending_ ? std::max(text_wait_ms(), settle_left_ms()) : 0;
        if (held_back_ms > 0)
            limit = std::min(limit, static_cast<unsigned>(held_back_ms));
        // A title that waits for a held transmitter tries again soon; with none waiting,
        // the poll looks whether the hold has ended.
        if (held_since_ >= 0 && pending_)
            limit = std::min(limit, kHeldRetryMs);
        return limit;
    }
    int device_fd() { return watch_.fd(); }

    std::string time_of_day() const
    {
        return s_.env.time_of_day ? s_.env.time_of_day() : local_time_of_day();
    }

private:
    // How long a new text must wait: 0 when none went out in the last second.
    long long text_wait_ms() const
    {
        return sent_any_ ? std::max(0LL, sent_at_ms_ + kTextIntervalMs - now_()) : 0;
    }
    // How long the title must stay as it is before it goes: a player that has just
    // started names its file before it has read the file's tags. A title that never
    // stays goes all the same once the change began a second ago, the newest.
    long long settle_left_ms() const
    {
        const long long steady = title_since_ms_ + settle_ms_ - now_();
        const long long changing = changing_since_ms_ + kTextIntervalMs - now_();
        return std::max(0LL, std::min(steady, changing));
    }
    bool text_due(const std::string& title) const
    {
        return title != last_title_ && settle_left_ms() == 0 && text_wait_ms() == 0;
    }
    void note_title(const std::string& title)
    {
        if (title == last_title_)
            changing_since_ms_ = kNever;
        else if (changing_since_ms_ == kNever)
            changing_since_ms_ = now_();
        if (title == title_ && seen_title_)
            return;
        title_ = title;
        seen_title_ = true;
        title_since_ms_ = now_();
    }
    void tell(const std::string& what);
    void say(std::string& said, const std::string& what);
    bool open_for_title();
    bool validate();
    void close();
    void held_by(const HIDHolder& holder);
    void absent(const std::string& message);
    void lost_transmitter();
    std::string current_title();
    void send_title(const std::string& title);

    Session& s_;
    const char* const player_;  // --player, or nullptr for the preferred one
    const bool raw_;
    const long long settle_ms_;
    const std::function<long long()> now_;
    bool present_ = false;    // the last look found it
    bool validated_ = false;  // its firmware was read since it appeared
    bool open_ = false;
    bool gone_ = false;          // it was there and went away: its absence is said already
    bool pending_ = false;       // a title is still to be sent: settling, busy, held or refused
    long long held_since_ = -1;  // when another program was first found holding it
    tavrin::DeviceWatch watch_;
    // The title last sent, UTF-8, "" for none: the window's m_lastTitle, emptied while
    // there is no transmitter, so that one that comes back gets the current title.
    std::string last_title_;
    // The title last read and since when it has been so; since when the title has
    // differed from the one sent.
    static constexpr long long kNever = -1;
    std::string title_;
    bool seen_title_ = false;
    long long title_since_ms_ = 0;
    long long changing_since_ms_ = kNever;
    // What was said last about the transmitter and about the title source: each is
    // said once, until it changes.
    std::string said_transmitter_;
    std::string said_source_;
    // The players whose refusal was said: once each, however long it lasts.
    std::set<std::string> told_refused_;
    bool sent_any_ = false;
    long long sent_at_ms_ = 0;  // when the last text went out, by now_
    // Where the text last sent is kept for serve's page; "" for nowhere. A note that
    // cannot be written is said once and no more tried.
    std::string note_path_;
};

void Follower::tell(const std::string& what)
{
    s_.err << time_of_day() << " tavrinctl: " << what << "\n" << std::flush;
}

void Follower::say(std::string& said, const std::string& what)
{
    if (what == said)
        return;
    said = what;
    tell(what);
}

// Opens the transmitter for one text, or to look at it after a notice; one that is
// missing, held elsewhere or does not answer is waited for, one whose firmware has no
// RDS ends the command. Other programs wait while it is open, so it is open briefly.
bool Follower::open_for_title()
{
    bool missing = false;
    try {
        s_.open_transmitter(0, &missing);
    } catch (const Failure& e) {
        if (e.held) {
            present_ = true;
            // A hold ends without a notice.
            watch_.searched(true);
            held_by(e.holder);
            return false;
        }
        // One that is there but would not open may open later without a notice.
        watch_.searched(!missing);
        if (missing)
            absent(e.message);
        else
            say(said_transmitter_, "waiting for a transmitter: " + e.message);
        return false;
    }
    open_ = true;
    present_ = true;
    if (held_since_ >= 0 && said_transmitter_.rfind("titles wait while ", 0) == 0)
        said_transmitter_.clear();
    held_since_ = -1;
    // Nothing holds it here between texts: only a notice calls for another look.
    watch_.searched(false);
    return validated_ || validate();
}

// A transmitter that has just appeared: its firmware read, as the window validates it.
bool Follower::validate()
{
    if (!s_.read_versions()) {
        say(said_transmitter_,
            "waiting for a transmitter: cannot read the firmware version: " + tavrin_err_line());
        watch_.searched(true);
        close();
        return false;
    }
    if (!s_.has_needed_firmware()) {
        close();
        s_.fail_old_firmware();
    }
    validated_ = true;
    gone_ = false;
    last_title_.clear();
    say(said_transmitter_,
        format("transmitter %u (%s) ready", s_.device, s_.device_path().c_str()));
    return true;
}

void Follower::close()
{
    s_.close_transmitter();
    open_ = false;
}

// The window holds a transmitter for as long as it is open, a command for a moment:
// only a hold by the window, or one that lasts, is worth saying.
void Follower::held_by(const HIDHolder& holder)
{
    if (held_since_ < 0)
        held_since_ = now_();
    const bool window = holder.seen() && holder.program == "tavrin";
    if (window || now_() - held_since_ >= kTextIntervalMs)
        say(said_transmitter_,
            "titles wait while " + tavrin::holder_name(holder) + " holds the transmitter");
}

void Follower::absent(const std::string& message)
{
    held_since_ = -1;
    if (validated_) {
        lost_transmitter();
        return;
    }
    present_ = false;
    if (!gone_)
        say(said_transmitter_, "waiting for a transmitter: " + message);
}

void Follower::lost_transmitter()
{
    if (open_)
        close();
    present_ = false;
    validated_ = false;
    gone_ = true;
    last_title_.clear();
    watch_.searched(true);  // the next look searches
    say(said_transmitter_, format("transmitter %u (%s) is gone; waiting for it to come back",
                                  s_.device, s_.device_path().c_str()));
}

// The title as the window takes it: the preferred player's (or the named one's), with
// the window text's clean-up; "" for none.
std::string Follower::current_title()
{
    const TitleReading reading = read_title(player_);
    for (const std::string& name : reading.refused)
        if (told_refused_.insert(name).second)
            tell("the system bus does not let this user read the player " + name +
                 " (AccessDenied); a D-Bus policy file in /etc/dbus-1/system.d can allow it, "
                 "see \"Players on the system bus\" in the README; asking it again each second");
    if (reading.waiting.empty())
        said_source_.clear();
    else
        say(said_source_, reading.waiting);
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
    const std::string whole = utf8_to_latin1(title);
    const std::string text = whole.substr(0, TAVRIN_RDS_MAX_CHARS);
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
    changing_since_ms_ = kNever;
    if (!note_path_.empty()) {
        const std::string why = write_title_note(note_path_, latin1_to_utf8(text));
        if (!why.empty()) {
            tell("cannot keep the title for the web page in " + note_path_ + ": " + why);
            note_path_.clear();
        }
    }
    said_transmitter_.clear();
    // What the radio shows, as the frames took it, and what did not fit.
    const RdsFit fit = rds_fit(whole, raw_, 0);
    s_.out << time_of_day() << " "
           << (title.empty() ? std::string("RDS text cleared: no title")
                             : "RDS text sent: " + shown_text(fit.sent))
           << "\n" << std::flush;
    if (!fit.unsent.empty())
        tell(kRdsNotSent + shown_text(fit.unsent));
    // Counted from after the line, so that two lines never show the same second.
    sent_any_ = true;
    sent_at_ms_ = now_();
}

}  // namespace

int run_follow_title(Session& s)
{
    const std::string player = s.cl.has("player") ? player_argument(s.cl) : "";
    use_title_bus(s.cl.has("bus") ? s.cl.value("bus").c_str() : nullptr);
    // A clock of the caller's own moves only by the waits.
    long long slept_ms = 0;
    std::function<long long()> now = [&] { return slept_ms; };
    if (!s.env.sleep)
        now = [] {
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
        };
    const std::string note = title_note_path();
    Follower follower(s, player.empty() ? nullptr : player.c_str(), s.cl.has("raw"),
                      s.env.title_settle_ms, now, note);

    // The title source is closed however the command ends, as the window closes it, and
    // the page is told of no title once nothing follows the player.
    struct SourceClosed {
        const std::string& note;
        ~SourceClosed()
        {
            close_title_source();
            if (!note.empty())
                remove_title_note(note);
        }
    } source_closed{note};
    StopRequest stop_requested(s.env.stop_requested);
    while (!stop_requested() && s.out) {
        follower.poll();
        if (stop_requested() || !s.out)
            break;
        const unsigned limit = follower.wait_limit();
        // A clock of the caller's own moves a poll's time at most.
        if (s.env.sleep) {
            s.env.sleep(std::min(limit, kTitlePollMs));
            slept_ms += std::min(limit, kTitlePollMs);
        } else
            wait_for_news(stop_requested.signals(), limit, follower.device_fd());
    }
    if (stop_requested())
        s.err << follower.time_of_day() << " tavrinctl: stopped; the RDS text stays as it is\n";
    return kExitOk;
}

}  // namespace tavrinctl
