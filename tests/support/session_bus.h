// A private D-Bus session bus for a test: a dbus-daemon of its own, listening on a socket
// in a scratch directory, named in DBUS_SESSION_BUS_ADDRESS while the object lives (the
// earlier value comes back afterwards). Nothing of the machine's own session bus is used.
// SystemBus is the same in DBUS_SYSTEM_BUS_ADDRESS, with a system bus's policy: method
// calls are refused but to the bus itself and to the names that the test allows.
//
//     SessionBus bus;
//     ASSERT_TRUE(bus.ok()) << bus.error();
//     TestPlayer player("vlc");   // test_player.h
//
//     SystemBus system({"org.bluez"});   // only BlueZ may be called
//     TestPlayer mpd("mpd", TestBusType::System);
#ifndef TAVRIN_TESTS_SESSION_BUS_H
#define TAVRIN_TESTS_SESSION_BUS_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.h"

// Milliseconds of a monotonic clock, for bounded waits.
inline long long test_clock_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Sets or unsets an environment variable and puts the earlier value back at the end.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    ~EnvSetting() { set(old_ ? old_->c_str() : nullptr); }
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

    void set(const char* value)
    {
        if (value != nullptr)
            setenv(name_.c_str(), value, 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

enum class TestBusType { Session, System };

class PrivateBus {
public:
    ~PrivateBus() { stop(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    const std::string& address() const { return address_; }
    // The directory that holds the socket "bus", as $XDG_RUNTIME_DIR would.
    const std::string& dir() const { return dir_.path(); }

    // The bus goes away, as when the session ends; the address stays in the environment.
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        unlink(dir_.file("bus").c_str());
    }

    // A new daemon at the same address. true once it listens.
    bool start()
    {
        stop();
        error_.clear();
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            error_ = "pipe failed";
            return false;
        }
        const std::string config_arg = "--config-file=" + config_file();
        const std::string log_file = dir_.file("bus.log");
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            // The daemon must not outlive a test that crashes.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            dup2(fds[1], 3);
            // Its complaints (it cannot raise its file limit as root) go to a log.
            const int log = open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (log >= 0)
                dup2(log, 2);
            execlp("dbus-daemon", "dbus-daemon", config_arg.c_str(), "--nofork", "--nopidfile",
                   "--print-address=3", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            error_ = "fork failed";
            return false;
        }
        pid_ = pid;
        const std::string line = read_line(fds[0], 10000);
        close(fds[0]);
        if (line.empty()) {
            stop();
            std::ifstream log(log_file);
            std::string why((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            error_ = "dbus-daemon did not start (is the package dbus installed?) " + why;
            return false;
        }
        address_ = line;
        env_.set(address_.c_str());
        return true;
    }

    // The daemon stops answering (SIGSTOP) until thaw().
    void freeze() { if (pid_ > 0) kill(pid_, SIGSTOP); }
    void thaw() { if (pid_ > 0) kill(pid_, SIGCONT); }

protected:
    // A new policy, taken in by the running daemon (SIGHUP) a moment later.
    void reload(const std::string& policy)
    {
        std::ofstream(config_file()) << config(type_, policy);
        if (pid_ > 0)
            kill(pid_, SIGHUP);
    }

protected:
    // `policy`: the <policy> elements of the bus's configuration.
    PrivateBus(const char* address_variable, const char* type, const std::string& policy)
        : env_(address_variable, nullptr), type_(type)
    {
        if (dir_.path().empty()) {
            error_ = "no scratch directory";
            return;
        }
        std::ofstream(config_file()) << config(type, policy);
        start();
    }

private:
    std::string config_file() const { return dir_.file("bus.conf"); }

    std::string config(const char* type, const std::string& policy) const
    {
        return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>" + std::string(type) + "</type>\n"
               "  <listen>unix:path=" + dir_.file("bus") + "</listen>\n"
               "  <auth>EXTERNAL</auth>\n" + policy +
               "</busconfig>\n";
    }

    // One line from fd within timeout_ms, without its newline; "" on timeout or end.
    static std::string read_line(int fd, int timeout_ms)
    {
        std::string line;
        const long long end = test_clock_ms() + timeout_ms;
        for (;;) {
            const long long left = end - test_clock_ms();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
                return "";
            char c;
            if (read(fd, &c, 1) != 1)
                return "";
            if (c == '\n')
                return line;
            line += c;
        }
    }

    ScratchDir dir_;
    EnvSetting env_;
    pid_t pid_ = -1;
    std::string address_;
    std::string error_;
    const char* type_;
};

class SessionBus : public PrivateBus {
public:
    SessionBus()
        : PrivateBus("DBUS_SESSION_BUS_ADDRESS", "session",
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n")
    {
    }
};

class SystemBus : public PrivateBus {
public:
    // Method calls may go to the bus itself and to the names that begin with one of
    // `callable` (whole dotted parts: "org.mpris.MediaPlayer2" allows every player).
    // Anyone may own a name, as the tests' players run as the test's user.
    explicit SystemBus(const std::vector<std::string>& callable = {"org.mpris.MediaPlayer2",
                                                                   "org.bluez"})
        : PrivateBus("DBUS_SYSTEM_BUS_ADDRESS", "system", policy(callable))
    {
    }

    // Another policy, as an administrator adds a file: the daemon takes it in a moment
    // later, for the connections that are open too. `rules`: more <allow .../> elements.
    void allow(const std::vector<std::string>& callable, const std::string& rules = "")
    {
        reload(policy(callable, rules));
    }

private:
    static std::string policy(const std::vector<std::string>& callable,
                              const std::string& rules = "")
    {
        std::string text =
            "  <policy context=\"default\">\n"
            "    <allow user=\"*\"/>\n"
            "    <allow own=\"*\"/>\n"
            "    <deny send_type=\"method_call\"/>\n"
            "    <allow send_type=\"signal\"/>\n"
            "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
            "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
            "    <allow receive_type=\"method_call\"/>\n"
            "    <allow receive_type=\"method_return\"/>\n"
            "    <allow receive_type=\"error\"/>\n"
            "    <allow receive_type=\"signal\"/>\n"
            "    <allow send_destination=\"org.freedesktop.DBus\"\n"
            "           send_interface=\"org.freedesktop.DBus\"/>\n";
        for (const std::string& prefix : callable)
            text += "    <allow send_destination_prefix=\"" + prefix + "\"/>\n";
        return text + rules + "  </policy>\n";
    }
};

#endif
