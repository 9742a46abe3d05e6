// tavrin-uhid and tavrin-usb as a user runs them: each plugs the transmitters it was
// asked for, the access library finds and drives them like hardware, and a signal
// unplugs them again.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "kernel_fixture.h"

namespace kernel_tests {
namespace {

// The programs are built beside the tests, and copied beside them into the test machine.
std::string program_path(const std::string& name)
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return name;
    std::string dir(self, static_cast<size_t>(n));
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

class Program {
public:
    Program(const std::string& name, std::vector<std::string> args)
    {
        // Everything the child needs is made before the fork: the serving thread of
        // the fixture's bus may hold the allocator's lock at that moment.
        std::string path = program_path(name);
        std::vector<char*> argv{path.data()};
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }

    ~Program()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }

    // Everything printed up to and including the line that contains `marker`; gives up
    // when the program ends or stays silent for `quiet_ms`.
    std::string read_until(const std::string& marker, int quiet_ms = 10000)
    {
        std::string text;
        char buf[256];
        while (text.find(marker) == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, quiet_ms) <= 0)
                break;
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, static_cast<size_t>(n));
        }
        return text;
    }

    // The exit status after `sig`, or -1 when it did not end normally.
    int stop(int sig)
    {
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool started() const { return pid_ > 0 && out_ >= 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
};

// The names in a folder; none when it does not exist.
std::vector<std::string> entries(const char* path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path)) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

class FrontEndProgram : public KernelTest {
protected:
    std::string name() const { return GetParam() == Kind::Uhid ? "tavrin-uhid" : "tavrin-usb"; }
};

TEST_P(FrontEndProgram, PlugsTransmittersUntilInterrupted)
{
    Program program(name(), {"--count", "2", "--old-firmware", "--busy", "0", "--freq", "91.30"});
    ASSERT_TRUE(program.started());
    std::string out = program.read_until("ready", 30000);
    ASSERT_NE(out.find(name() + ": ready"), std::string::npos) << out;
    EXPECT_NE(out.find("transmitter 0 plugged in as /dev/hidraw"), std::string::npos) << out;
    EXPECT_NE(out.find("transmitter 1 plugged in as /dev/hidraw"), std::string::npos) << out;

    EXPECT_EQ(tavrin_get_device_list(), 2);
    ASSERT_EQ(tavrin_open(1), 0) << tavrin_get_err();
    tavrin_versions v{};
    ASSERT_EQ(tavrin_get_versions(&v), 0) << tavrin_get_err();
    EXPECT_EQ(v.fw_major, 0);
    EXPECT_EQ(v.fw_minor, 5);
    EXPECT_EQ(tavrin_fw_old(), 1);
    tavrin_info info{};
    ASSERT_EQ(tavrin_get_info(&info), 0) << tavrin_get_err();
    EXPECT_EQ(info.freq, 9130);
    EXPECT_EQ(info.power, 115);
    ASSERT_EQ(tavrin_set_frequency(104.5f), 104.5f) << tavrin_get_err();
    ASSERT_EQ(tavrin_get_info(&info), 0) << tavrin_get_err();
    EXPECT_EQ(info.freq, 10450);

    // Ctrl-C, or the end of a session or a service.
    EXPECT_EQ(program.stop(GetParam() == Kind::Uhid ? SIGINT : SIGTERM), 0);
    EXPECT_EQ(tavrin_connected(), 0);
    tavrin_close();
    EXPECT_EQ(tavrin_get_device_list(), 0);
    // Nothing of the USB gadgets is left behind for the next program to trip over.
    EXPECT_EQ(entries("/sys/kernel/config/usb_gadget"), std::vector<std::string>{});
    EXPECT_EQ(entries("/run/tavrin-usb"), std::vector<std::string>{});
}

KERNEL_TEST_SUITE(FrontEndProgram);

}  // namespace
}  // namespace kernel_tests
