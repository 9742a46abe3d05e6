// tavrinctl on the real Linux HID stack: which hidraw nodes it lists as transmitters,
// how it tells a node held by another program from one without access right (the
// latter found through udev without opening the node), and that --device counts the
// transmitters of the list, not only those that open.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "ctl.h"
#include "kernel_fixture.h"

namespace kernel_tests {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kPlugdev = 46;
constexpr const char* kUdevHint =
    "install the udev rule 70-tavrin.rules and plug the transmitter in again; on a machine "
    "without a desktop seat, also add the user to the group plugdev (sudo adduser $USER "
    "plugdev) and log in again (see \"Access to the transmitter\" in the README, or "
    "tavrinctl(1))";

struct CtlResult {
    int status;
    std::string out;
    std::string err;
};

TransmitterConfig tuned_to(uint16_t freq) {
    TransmitterConfig c = quick_config();
    c.freq = freq;
    return c;
}

// The number of a /dev/hidrawN node.
int node_number(const std::string& path) {
    return std::atoi(path.c_str() + std::strlen("/dev/hidraw"));
}

// One line of the list's table, its paths padded to the longest.
std::string row(size_t device, const std::string& path, size_t width, const std::string& state) {
    std::string number = std::to_string(device);
    return number + std::string(8 - number.size(), ' ') + path +
           std::string(width - path.size() + 2, ' ') + state + "\n";
}

std::string header(size_t width) {
    return "DEVICE  PATH" + std::string(width - 4 + 2, ' ') + "STATE\n";
}

std::string read_all(int fd) {
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

// tavrinctl with nothing chosen for it: the Linux hidraw platform and udev's identity.
class Tavrinctl : public KernelTest {
protected:
    CtlResult run(std::vector<std::string> args) {
        std::vector<char*> argv = argv_of(args);
        std::istringstream in;
        std::ostringstream out, err;
        const int status = tavrinctl::tavrinctl_main(static_cast<int>(argv.size() - 1),
                                                     argv.data(), in, out, err);
        return {status, out.str(), err.str()};
    }

    // Runs tavrinctl in a child that has given up root for nobody, as a user without
    // the udev rule would.
    CtlResult run_as_nobody(std::vector<std::string> args) {
        std::vector<char*> argv = argv_of(args);
        int out_pipe[2], err_pipe[2];
        if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return {-1, "", ""};
        }
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            // Only this thread lives on here; nothing below touches the bus or its lock,
            // and glibc's allocator is reset for a child.
            int status;
            std::string out, err;
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
                err = std::string("cannot become nobody: ") + std::strerror(errno);
                status = 100;
            } else {
                std::istringstream in;
                std::ostringstream o, e;
                status = tavrinctl::tavrinctl_main(static_cast<int>(argv.size() - 1),
                                                   argv.data(), in, o, e);
                out = o.str();
                err = e.str();
            }
            // A few hundred bytes: far below what a pipe holds, so no write blocks.
            (void)!write(out_pipe[1], out.data(), out.size());
            (void)!write(err_pipe[1], err.data(), err.size());
            _exit(status);
        }
        close(out_pipe[1]);
        close(err_pipe[1]);
        CtlResult r{-1, read_all(out_pipe[0]), read_all(err_pipe[0])};
        close(out_pipe[0]);
        close(err_pipe[0]);
        int wstatus = 0;
        if (pid < 0 || waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus))
            ADD_FAILURE() << "the child did not exit normally";
        else
            r.status = WEXITSTATUS(wstatus);
        return r;
    }

    // Owned by root and closed to everyone else, as a node is without the udev rule.
    void close_to_others(int number) {
        const std::string path = bus.hidraw_path(number);
        ASSERT_EQ(chown(path.c_str(), 0, 0), 0) << path << ": " << std::strerror(errno);
        ASSERT_EQ(chmod(path.c_str(), 0600), 0) << path << ": " << std::strerror(errno);
    }

    void open_to_all(int number) {
        const std::string path = bus.hidraw_path(number);
        ASSERT_EQ(chmod(path.c_str(), 0666), 0) << path << ": " << std::strerror(errno);
    }

private:
    static std::vector<char*> argv_of(std::vector<std::string>& args) {
        args.insert(args.begin(), "tavrinctl");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        return argv;
    }
};

// The nodes are listed by the kernel's number, not as text: /dev/hidraw10 comes after
// /dev/hidraw2, and the column of paths is as wide as the longer one.
TEST_P(Tavrinctl, ListShowsTheTransmittersInTheKernelsOrderAndNothingElse) {
    plug_other(0x046D, 0xC52B);
    plug_other(0x9861, 0x0002);  // the transmitter's vendor, another product
    const int first = plug(tuned_to(9000));
    ASSERT_TRUE(!HasFailure());
    // Fillers up to node 9, so that the second transmitter gets a two-digit number.
    std::vector<int> fillers;
    while (node_number(bus.hidraw_path(fillers.empty() ? first : fillers.back())) < 9) {
        fillers.push_back(plug_other(0x046D, 0xC52B));
        ASSERT_GE(fillers.back(), 0);
    }
    const int second = plug(tuned_to(9500));
    ASSERT_GE(second, 0);
    const std::string a = bus.hidraw_path(first), b = bus.hidraw_path(second);
    ASSERT_LT(node_number(a), 10);
    ASSERT_GE(node_number(b), 10);
    ASSERT_GT(a, b) << "the test needs node names whose text order is the wrong one";

    const CtlResult r = run({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, header(b.size()) + row(0, a, b.size(), "ready") +
                         row(1, b, b.size(), "ready"));
    EXPECT_EQ(r.err, "");
    // Listing looks at the nodes only: no report reaches a transmitter.
    EXPECT_TRUE(log(first).empty());
    EXPECT_TRUE(log(second).empty());

    // The numbers of the list are those that --device takes.
    const CtlResult tune = run({"--device", "1", "tune", "99.5"});
    EXPECT_EQ(tune.status, 0) << tune.err;
    EXPECT_EQ(sent(second, 1), (std::vector<Bytes>{{1, 0x26, 0xDE}}));
    EXPECT_TRUE(sent(first, 1).empty());
}

// Another program's hold is a lock on its own open of the node; this process's open
// is another open file description, so the lock keeps tavrinctl out just the same.
TEST_P(Tavrinctl, AHeldTransmitterIsListedAndKeepsItsDeviceNumber) {
    const int held = plug(tuned_to(9000));
    const int free = plug(tuned_to(9500));
    ASSERT_TRUE(!HasFailure());
    const std::string held_path = bus.hidraw_path(held), free_path = bus.hidraw_path(free);
    const int fd = open(held_path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    const size_t width = std::max(held_path.size(), free_path.size());

    const CtlResult list = run({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, header(width) + row(0, held_path, width, "held by another program") +
                            row(1, free_path, width, "ready"));
    EXPECT_EQ(list.err, "");

    // Device 1 is the first transmitter that opens: the translation skips the held one.
    const CtlResult tune = run({"--device", "1", "tune", "99.5"});
    EXPECT_EQ(tune.status, 0) << tune.err;
    EXPECT_EQ(tune.out, "Frequency set to 99.50 MHz\n");
    EXPECT_EQ(sent(free, 1), (std::vector<Bytes>{{1, 0x26, 0xDE}}));

    const CtlResult refused = run({"tune", "88"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "tavrinctl: transmitter 0 (" + held_path + ") is held by another program\n");
    EXPECT_TRUE(log(held).empty());
    EXPECT_EQ(sent(free, 1).size(), 1u) << "device 0 must not fall through to the free one";

    // Once the other program lets go, it is ready again.
    close(fd);
    const CtlResult after = run({"list"});
    EXPECT_EQ(after.out, header(width) + row(0, held_path, width, "ready") +
                             row(1, free_path, width, "ready"));
}

// Without the udev rule a node belongs to root alone. tavrinctl cannot open it, so it
// learns from udev whether it is a transmitter: a device of the transmitter's vendor
// with another product must stay out of the list as well.
TEST_P(Tavrinctl, WithoutAccessRightTheListPointsToTheUdevRule) {
    const int other = plug_other(0x046D, 0xC52B);
    const int same_vendor = plug_other(0x9861, 0x0002);
    const int denied = plug(tuned_to(9000));
    const int allowed = plug(tuned_to(9500));
    ASSERT_TRUE(!HasFailure());
    for (int n : {other, same_vendor, denied})
        close_to_others(n);
    open_to_all(allowed);
    ASSERT_TRUE(!HasFailure());
    const std::string denied_path = bus.hidraw_path(denied);
    const std::string allowed_path = bus.hidraw_path(allowed);
    const size_t width = std::max(denied_path.size(), allowed_path.size());

    const CtlResult list = run_as_nobody({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, header(width) + row(0, denied_path, width, "no access right") +
                            row(1, allowed_path, width, "ready"));
    EXPECT_EQ(list.err,
              std::string("tavrinctl: for a transmitter without access right, ") + kUdevHint +
                  "\n");

    const CtlResult refused = run_as_nobody({"tune", "99.5"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "tavrinctl: no access right to transmitter 0 (" + denied_path +
                               "): " + kUdevHint + "\n");

    const CtlResult tune = run_as_nobody({"-d", "1", "tune", "99.5"});
    EXPECT_EQ(tune.status, 0) << tune.err;
    EXPECT_EQ(tune.out, "Frequency set to 99.50 MHz\n");
    EXPECT_EQ(sent(allowed, 1), (std::vector<Bytes>{{1, 0x26, 0xDE}}));
    EXPECT_TRUE(log(denied).empty());
}

TEST_P(Tavrinctl, StatusPrintsTheLibrarysDumpsOfAHidrawTransmitter) {
    TransmitterConfig config = quick_config();
    config.versions = {0, 11, 3, '2', '1', 0xBE, 0xEF, '4', '5'};
    config.freq = 9950;
    config.preset[0] = 8760;
    config.preset[1] = 10800;
    config.power = 100;
    config.freq_sel = 1;
    plug_other(0x046D, 0xC52B);
    const int n = plug(config);
    ASSERT_TRUE(!HasFailure());

    const CtlResult r = run({"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Transmitter 0: " + bus.hidraw_path(n) + "\n"
                     "Hardware version: 3/2.1/BEEF/4.5\n"
                     "Firmware version: 0.11\n"
                     "Tavrin information report:\n"
                     "  freq      = 99.50 MHz\n"
                     "  power     = 100 dBuV\n"
                     "  busy      = 00\n"
                     "  preset[0] = 87.60 MHz\n"
                     "  preset[1] = 108.00 MHz\n"
                     "  freq_sel  = 1\n");
    EXPECT_EQ(r.err, "");
    // Reading the state sends nothing.
    for (const ReportRecord& record : log(n))
        EXPECT_EQ(record.kind, ReportRecord::Get);
}

// What follow-title does with each song: the transmitter opened, a text sent and the
// transmitter closed again, here a new text every 30 ms from a child that has become
// nobody in the group plugdev, as the system service runs as a user of its own. Meanwhile root, the user at
// the seat, runs the other commands: each waits out the child's hold (the lock of
// another user's open), the child waits out theirs, every command succeeds and no two
// programs' reports ever mix.
TEST_P(Tavrinctl, CommandsAndARepeatedTextShareTheTransmitterBetweenTwoUsers) {
    const int n = plug(tuned_to(9000));
    ASSERT_TRUE(!HasFailure());
    // As the udev rule leaves it: the group plugdev may open it, others not.
    const std::string node = bus.hidraw_path(n);
    ASSERT_EQ(chown(node.c_str(), 0, kPlugdev), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(node.c_str(), 0660), 0) << std::strerror(errno);
    int stop_pipe[2], result_pipe[2];
    ASSERT_EQ(pipe2(stop_pipe, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(result_pipe, O_CLOEXEC), 0);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(stop_pipe[1]);
        int texts = 0, failures = 0;
        std::string last_error;
        const gid_t groups[] = {kPlugdev};
        if (setgroups(1, groups) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(100);
        for (int i = 0;; ++i) {
            pollfd stop{stop_pipe[0], POLLIN, 0};
            if (poll(&stop, 1, 30) != 0)
                break;
            std::string text = "Song " + std::to_string(i);
            std::vector<std::string> args = {"tavrinctl", "--wait", "60", "rds", "--raw", text};
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            std::istringstream in;
            std::ostringstream o, e;
            if (tavrinctl::tavrinctl_main(static_cast<int>(args.size()), argv.data(), in, o, e) == 0)
                ++texts;
            else {
                ++failures;
                last_error = e.str();
            }
        }
        const std::string report = std::to_string(texts) + " " + std::to_string(failures) + " " +
                                   last_error;
        (void)!write(result_pipe[1], report.data(), report.size());
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    close(stop_pipe[0]);
    close(result_pipe[1]);
    const std::string data = "/tmp/tavrin-shared-scan.dat";
    const std::vector<std::vector<std::string>> commands = {
        {"tune", "99.5"}, {"preset", "1", "101.3"}, {"power", "off"},
        {"power", "on"},  {"rds", "Hello"},        {"scan", "--tune", "--data", data},
    };
    // The scan, which holds the transmitter for a second or more, once.
    for (int round = 0; round < 2; ++round)
        for (const auto& args : commands) {
            if (round > 0 && args[0] == "scan")
                continue;
            SCOPED_TRACE(args[0] + " in round " + std::to_string(round));
            // A text every 30 ms leaves the transmitter free for moments only, which a
            // look every 100 ms may miss for longer than the default bound on a slow
            // machine: the bound is raised, the waiting is what is tested.
            std::vector<std::string> waiting = args;
            waiting.insert(waiting.end(), {"--wait", "10"});
            const CtlResult r = run(waiting);
            EXPECT_EQ(r.status, 0) << r.err;
        }
    usleep(200 * 1000);
    close(stop_pipe[1]);
    const std::string report = read_all(result_pipe[0]);
    close(result_pipe[0]);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    std::istringstream parts(report);
    int texts = -1, failures = -1;
    parts >> texts >> failures;
    EXPECT_GT(texts, 3) << report;
    EXPECT_EQ(failures, 0) << report;
    const std::vector<ReportRecord> all = log(n);
    EXPECT_EQ(mixed_into_a_text(all), "");
    EXPECT_EQ(sent(n, 1).size(), 3u) << "two tunes and the scan's";
    // The child's texts went on to the end, after the last command.
    EXPECT_NE(model(n, [](TransmitterModel& m) { return m.rds_text(); }).rfind("Song ", 0),
              std::string::npos);
    unlink(data.c_str());
}

KERNEL_TEST_SUITE(Tavrinctl);

}  // namespace
}  // namespace kernel_tests
