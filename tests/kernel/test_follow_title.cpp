// tavrinctl follow-title, the program itself, on a transmitter behind the kernel's HID
// core, with a media player on a private session bus changing songs: the commands that
// a user runs meanwhile succeed, their reports and follow-title's never mix, and a long
// hold (this process's lock, standing in for the window) makes follow-title wait, say
// so once and send the newest title when it is free. The machine needs dbus-daemon,
// tavrinctl and the test player in /opt/tavrin; run-tests.sh puts them there where it
// can (not in a machine of another architecture).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "child_process.h"
#include "ctl.h"
#include "kernel_fixture.h"
#include "scratch_dir.h"
#include "session_bus.h"
#include "slurp.h"
#include "test_player.h"

namespace kernel_tests {
namespace {

constexpr char kTavrinctl[] = "/opt/tavrin/tavrinctl";

class FollowTitleProgram : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        if (access("/opt/tavrin/dbus-daemon", X_OK) != 0 || access(kTavrinctl, X_OK) != 0)
            GTEST_SKIP() << "this machine has no dbus-daemon and tavrinctl in /opt/tavrin";
    }

    int ctl(std::vector<std::string> args)
    {
        args.insert(args.begin(), "tavrinctl");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::istringstream in;
        std::ostringstream out, err;
        const int status =
            tavrinctl::tavrinctl_main(static_cast<int>(args.size()), argv.data(), in, out, err);
        if (status != 0)
            ADD_FAILURE() << args[1] << ": " << err.str();
        return status;
    }
};

TEST_P(FollowTitleProgram, CommandsAndTheWindowUseTheTransmitterWhileItRuns)
{
    EnvSetting no_runtime_dir("XDG_RUNTIME_DIR", nullptr);
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer player("vlc");
    ASSERT_TRUE(player.ok() && player.signal_changes() && player.play("Moby", "Porcelain"));
    const int n = plug();
    ASSERT_TRUE(!HasFailure());
    ScratchDir dir;
    const ChildHandle child = spawn_child({kTavrinctl, "follow-title"}, dir.path());
    ASSERT_GT(child.pid, 0);
    EXPECT_TRUE(wait_for_text(child.out_path, "RDS text sent: Moby - Porcelain\n", 10))
        << slurp(child.err_path);

    // Songs a little over a second apart, and between them the user's commands.
    const std::string data = dir.file("scan.dat");
    const std::vector<std::vector<std::string>> commands = {
        {"tune", "99.5"}, {"preset", "1", "101.3"}, {"power", "off"},
        {"power", "on"},  {"rds", "Hello"},         {"scan", "--tune", "--data", data},
    };
    for (size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i][0]);
        const std::string song = "Song " + std::to_string(i);
        ASSERT_TRUE(player.play("Moby", song));
        EXPECT_EQ(ctl(commands[i]), 0);
        EXPECT_TRUE(wait_for_text(child.out_path, "RDS text sent: Moby - " + song + "\n", 10))
            << slurp(child.err_path);
        usleep(1100 * 1000);
    }

    // The window holds the transmitter for as long as it is open.
    const int fd = open(bus.hidraw_path(n).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    ASSERT_TRUE(player.play("Moby", "Honey"));
    ASSERT_TRUE(player.play("Moby", "Natural Blues"));
    EXPECT_TRUE(wait_for_text(child.err_path,
                              "titles wait while tavrin_kernel_tests (process " +
                                  std::to_string(getpid()) + ") holds the transmitter\n",
                              10))
        << slurp(child.err_path);
    EXPECT_EQ(slurp(child.out_path).find("Honey"), std::string::npos);
    close(fd);
    EXPECT_TRUE(wait_for_text(child.out_path, "RDS text sent: Moby - Natural Blues\n", 10))
        << slurp(child.err_path);

    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_exit(child.pid, 10), 0) << "-1: it did not end";
    const std::string err = slurp(child.err_path);
    EXPECT_EQ(err.find("titles wait"), err.rfind("titles wait")) << "said once:\n" << err;
    EXPECT_EQ(slurp(child.out_path).find("Honey"), std::string::npos);
    EXPECT_EQ(mixed_into_a_text(log(n)), "");
    EXPECT_EQ(sent(n, 1).size(), 2u) << "the tune and the scan's";
}

KERNEL_TEST_SUITE(FollowTitleProgram);

}  // namespace
}  // namespace kernel_tests
