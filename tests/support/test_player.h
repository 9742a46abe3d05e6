// A media player for tests on the session bus of DBUS_SESSION_BUS_ADDRESS, or the system
// bus of DBUS_SYSTEM_BUS_ADDRESS (session_bus.h): the program tavrin_test_player, owning
// org.mpris.MediaPlayer2.<name> and serving the Player interface's PlaybackStatus and
// Metadata, driven by this class. Link the interface library tavrin_test_mpris and add a
// dependency on tavrin_test_player.
//
//     TestPlayer vlc("vlc");
//     ASSERT_TRUE(vlc.ok());
//     vlc.play("Sigur Rós", "Hoppípolla", 3);   // "3. Sigur Rós - Hoppípolla - Winamp"
//     vlc.pause();
//     vlc.hang();                                // stops answering the bus
//     vlc.signal_changes();                      // PropertiesChanged from now on
//
// Every command returns once the player has taken it (bounded wait), so what the test
// asks next already sees it. DrivenProgram is the plumbing, shared with the stand-in
// BlueZ of test_bluez.h.
#ifndef TAVRIN_TESTS_TEST_PLAYER_H
#define TAVRIN_TESTS_TEST_PLAYER_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "session_bus.h"

#ifndef TAVRIN_TEST_PLAYER
#error "link tavrin_test_mpris, which names the test player program"
#endif

// A test's program driven by commands on its standard input, one a line, each answered
// with a line on its standard output ("ok", "ok ...", or why not); "ready" comes first.
class DrivenProgram {
public:
    DrivenProgram(const char* program, const std::string& label, const char* arg1, const char* arg2)
        : label_(label)
    {
        // One socket for its input and output: a write to a program that has gone
        // fails instead of raising SIGPIPE.
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return;
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            dup2(sv[1], 0);
            dup2(sv[1], 1);
            execl(program, program, arg1, arg2, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(sv[1]);
        fd_ = sv[0];
        if (pid < 0) {
            close_socket();
            return;
        }
        pid_ = pid;
        ready_ = read_line(5000) == "ready";
    }
    ~DrivenProgram() { quit(); }
    DrivenProgram(const DrivenProgram&) = delete;
    DrivenProgram& operator=(const DrivenProgram&) = delete;

    bool ok() const { return ready_; }

    // Sends a command and waits up to `timeout_ms` for its answer: true for "ok", and
    // for "ok ..." when the answer is wanted.
    bool command(const std::string& line, std::string* full_answer = nullptr, int timeout_ms = 5000)
    {
        if (fd_ < 0)
            return false;
        const std::string text = line + "\n";
        if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
            return false;
        const std::string answer = read_line(timeout_ms);
        if (full_answer)
            *full_answer = answer;
        const bool ok = answer == "ok" || (full_answer && answer.rfind("ok ", 0) == 0);
        if (!ok)
            std::fprintf(stderr, "%s: %s: %s\n", label_.c_str(), line.c_str(),
                         answer.empty() ? "no answer" : answer.c_str());
        return ok;
    }

    // Ends it through the end of its input, hung or not; returns once the process has
    // ended.
    void quit()
    {
        if (pid_ <= 0)
            return;
        close_socket();
        const long long end = test_clock_ms() + 5000;
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (test_clock_ms() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            usleep(1000);
        }
        pid_ = -1;
        ready_ = false;
    }

    // A GVariant text literal of a string; control characters are escaped so that a
    // command stays on one line.
    static std::string quote(const std::string& text)
    {
        std::string out = "'";
        for (unsigned char c : text) {
            if (c == '\'' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "'";
    }

private:
    std::string read_line(int timeout_ms)
    {
        std::string line;
        const long long end = test_clock_ms() + timeout_ms;
        for (;;) {
            const long long left = end - test_clock_ms();
            pollfd p{fd_, POLLIN, 0};
            if (fd_ < 0 || left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
                return "";
            char c;
            if (read(fd_, &c, 1) != 1)
                return "";
            if (c == '\n')
                return line;
            line += c;
        }
    }

    void close_socket()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    std::string label_;
    pid_t pid_ = -1;
    int fd_ = -1;
    bool ready_ = false;
};

class TestPlayer {
public:
    // Starts the player, Stopped and with empty metadata; ok() once it owns its name.
    explicit TestPlayer(const std::string& name, TestBusType bus = TestBusType::Session)
        : name_(name),
          program_(TAVRIN_TEST_PLAYER, "test player " + name, name.c_str(),
                   bus == TestBusType::System ? "system" : "session")
    {
    }

    bool ok() const { return program_.ok(); }
    const std::string& name() const { return name_; }
    std::string bus_name() const { return "org.mpris.MediaPlayer2." + name_; }

    // Metadata of a track and the status Playing. No artist for an empty one, no track
    // number for 0.
    bool play(const std::string& artist, const std::string& title, int track = 0)
    {
        std::string meta =
            "{'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/Track/1'>, "
            "'xesam:title': <" +
            quote(title) + ">";
        if (!artist.empty())
            meta += ", 'xesam:artist': <[" + quote(artist) + "]>";
        if (track != 0)
            meta += ", 'xesam:trackNumber': <" + std::to_string(track) + ">";
        return set_metadata(meta + "}") && set_status("Playing");
    }
    // As a player that has just opened a file: the file's name as the title at once, and
    // the tags of the file `ms` later, as mpv does.
    bool play_file(const std::string& file, const std::string& artist, const std::string& title,
                   int ms = 20)
    {
        return set_metadata("{'xesam:title': <" + quote(file) + ">}") && set_status("Playing") &&
               program_.command("later " + std::to_string(ms) + " Metadata {'xesam:title': <" +
                                quote(title) + ">, 'xesam:artist': <[" + quote(artist) + "]>}");
    }
    bool pause() { return set_status("Paused"); }
    bool stop() { return set_status("Stopped"); }
    bool set_status(const std::string& status) { return set("PlaybackStatus", quote(status)); }
    // Metadata in GVariant text form, of any type: "{'xesam:title': <42>}", "'odd'".
    bool set_metadata(const std::string& gvariant_text) { return set("Metadata", gvariant_text); }
    bool set(const std::string& property, const std::string& gvariant_text)
    {
        return command("set " + property + " " + gvariant_text);
    }
    // The property is no longer there: Get fails.
    bool unset(const std::string& property) { return command("unset " + property); }

    // From now on each change is told with PropertiesChanged, as most players do; by
    // default none is, as some players do.
    bool signal_changes(bool on = true)
    {
        return command(std::string("signals ") + (on ? "on" : "off"));
    }
    // The property reads (Get, GetAll) it has answered; -1 when it cannot tell.
    int times_asked()
    {
        std::string answer;
        if (!command("asked", &answer) || answer.size() < 4)
            return -1;
        return std::atoi(answer.c_str() + 3);
    }

    // Stops answering the bus (its name stays owned) until resume().
    bool hang() { return command("hang"); }
    bool resume() { return command("resume"); }
    // Stops answering and exits after `ms`: gone in the middle of the calls made to it.
    bool vanish_in(int ms) { return command("vanish " + std::to_string(ms)); }

    // For `ms` milliseconds a new song about every millisecond, "Moby - Flood 1", "Moby -
    // Flood 2"..., each told with PropertiesChanged (signal_changes() first), the player
    // answering nothing else meanwhile. Returns the number of the last song; -1 if the
    // flood failed.
    int flood(int ms)
    {
        std::string answer;
        if (!program_.command("flood " + std::to_string(ms), &answer, ms + 5000) ||
            answer.size() < 4)
            return -1;
        return std::atoi(answer.c_str() + 3);
    }

    // Exits, releasing its name; returns once the process has ended.
    void quit() { program_.quit(); }

    static std::string quote(const std::string& text) { return DrivenProgram::quote(text); }

private:
    bool command(const std::string& line, std::string* full_answer = nullptr)
    {
        return program_.command(line, full_answer);
    }

    std::string name_;
    DrivenProgram program_;
};

#endif
