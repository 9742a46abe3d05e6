// Who holds a transmitter, found in /proc: real processes holding a scratch file (which
// stands in for a hidraw node, as the lookup takes any file), tavrinctl follow-title
// among them, and the names and service units read from what /proc shows.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "hid_platform.h"
#include "holder_linux.h"
#include "scratch_dir.h"

namespace {

using namespace std::string_literals;

// A child process that holds an open file as its descriptor 3; killed at the end.
class Holder {
public:
    // `fd` is the test's descriptor of the file; the child shares its open file, so a
    // lock taken on `fd` is the child's too.
    Holder(std::vector<std::string> argv, int fd, const std::string& scratch)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 3);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        err_path_ = scratch + "/holder-" + std::to_string(fd) + ".err";
        posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(&a[0]);
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Holder()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& err_path() const { return err_path_; }

private:
    pid_t pid_ = -1;
    std::string err_path_;
};

// Waits until the child runs its own program, not the copy of the test that
// posix_spawn starts from.
bool runs(pid_t pid, const std::string& program)
{
    const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
    for (int i = 0; i < 100; ++i) {
        if (slurp(comm) == program + "\n")
            return true;
        usleep(50 * 1000);
    }
    return false;
}

class HolderScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.path().empty());
        path = dir.path() + "/node";
        ASSERT_TRUE(write_node());
        ASSERT_TRUE(HIDIdentifyFile(path, &node));
    }
    bool write_node()
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        return fd >= 0 && close(fd) == 0;
    }
    // A new open file of the node, for a child to share.
    int open_node()
    {
        // Above 3, the child's number for it, so that sharing it never clashes.
        const int opened = open(path.c_str(), O_RDWR | O_CLOEXEC);
        const int fd = fcntl(opened, F_DUPFD_CLOEXEC, 10);
        close(opened);
        fds.push_back(fd);
        return fd;
    }
    void TearDown() override
    {
        for (int fd : fds)
            close(fd);
    }
    long self() const { return static_cast<long>(getpid()); }

    ScratchDir dir;
    std::string path;
    HIDFileIdentity node;
    std::vector<int> fds;
};

TEST_F(HolderScanTest, NamesTheProcessThatHoldsTheFileButNeverThisOne)
{
    EXPECT_FALSE(HIDFindHolder(node, "/proc", self()).seen()) << "nobody holds it yet";

    const int fd = open_node();
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(HIDFindHolder(node, "/proc", self()).seen()) << "this process is no holder";
    EXPECT_EQ(HIDFindHolder(node, "/proc", 0).pid, self()) << "found when not skipped";

    Holder child({"sleep", "60"}, fd, dir.path());
    ASSERT_TRUE(runs(child.pid(), "sleep"));
    close(fd);
    fds.clear();

    const HIDHolder seen = HIDFindHolder(node, "/proc", self());
    EXPECT_EQ(seen.pid, child.pid());
    EXPECT_EQ(seen.program, "sleep");
    // The platform operation itself, as the window and tavrinctl ask it.
    const HIDHolder asked = HIDLinuxPlatform().holder(path);
    EXPECT_EQ(asked.pid, child.pid());
    EXPECT_EQ(asked.program, "sleep");

    // A file of the same name made anew is another file: nobody holds that one.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_TRUE(write_node());
    EXPECT_FALSE(HIDLinuxPlatform().holder(path).seen());
    EXPECT_FALSE(HIDLinuxPlatform().holder(dir.path() + "/missing").seen());
}

// Of two processes with the file open, the one with the lock keeps the others out: it
// is named even when the other has the lower number or was the holder found before.
TEST_F(HolderScanTest, TheProcessWithTheLockComesFirst)
{
    const int first_fd = open_node();
    const int second_fd = open_node();
    Holder first({"sleep", "60"}, first_fd, dir.path());
    Holder second({"sleep", "61"}, second_fd, dir.path());
    ASSERT_TRUE(runs(first.pid(), "sleep"));
    ASSERT_TRUE(runs(second.pid(), "sleep"));
    const bool first_lower = first.pid() < second.pid();
    const pid_t lower = first_lower ? first.pid() : second.pid();
    const pid_t higher = first_lower ? second.pid() : first.pid();

    EXPECT_EQ(HIDFindHolder(node, "/proc", self()).pid, lower) << "no lock: the lowest number";

    ASSERT_EQ(flock(first_lower ? second_fd : first_fd, LOCK_EX | LOCK_NB), 0);
    for (int fd : fds)
        close(fd);
    fds.clear();
    EXPECT_EQ(HIDFindHolder(node, "/proc", self()).pid, higher);
    EXPECT_EQ(HIDFindHolder(node, "/proc", self(), lower).pid, higher)
        << "a process named as the last holder, still with the file open but without the lock";
    EXPECT_EQ(HIDFindHolder(node, "/proc", self(), higher).pid, higher);
}

// A device node is the device, whatever its name: a process holding /dev/full is found
// from another node of the same device number, as a hidraw node is from any of its names.
TEST_F(HolderScanTest, ADeviceIsFoundByItsNumberUnderAnyName)
{
    HIDFileIdentity full;
    ASSERT_TRUE(HIDIdentifyFile("/dev/full", &full));
    ASSERT_TRUE(full.device);
    const std::string alias = dir.path() + "/full";
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    if (mknod(alias.c_str(), S_IFCHR | 0600, st.st_rdev) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    HIDFileIdentity node;
    ASSERT_TRUE(HIDIdentifyFile(alias, &node));

    const int opened = open("/dev/full", O_RDONLY | O_CLOEXEC);
    const int fd = fcntl(opened, F_DUPFD_CLOEXEC, 10);
    close(opened);
    fds.push_back(fd);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    Holder child({"sleep", "60"}, fd, dir.path());
    ASSERT_TRUE(runs(child.pid(), "sleep"));
    EXPECT_EQ(HIDFindHolder(node, "/proc", self()).pid, child.pid());
    EXPECT_EQ(HIDLinuxPlatform().holder(alias).pid, child.pid());
}

// Another user's process keeps its open files to itself: the holder stays unnamed. The
// look is made by a child that has given up root for nobody, as an ordinary user would.
TEST_F(HolderScanTest, AnotherUsersProcessIsNotSeen)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can look as another user";
    const int fd = open_node();
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    Holder child({"sleep", "60"}, fd, dir.path());
    ASSERT_TRUE(runs(child.pid(), "sleep"));
    close(fd);
    fds.clear();
    ASSERT_EQ(HIDFindHolder(node, "/proc", self()).pid, child.pid()) << "root sees it";

    int answer[2];
    ASSERT_EQ(pipe2(answer, O_CLOEXEC), 0);
    const pid_t looker = fork();
    ASSERT_GE(looker, 0);
    if (looker == 0) {
        long pid = -1;
        if (setgid(65534) == 0 && setuid(65534) == 0)
            pid = HIDFindHolder(node, "/proc", static_cast<long>(getpid())).pid;
        const ssize_t written = write(answer[1], &pid, sizeof pid);
        _exit(written == sizeof pid ? 0 : 1);
    }
    close(answer[1]);
    long seen = -2;
    const ssize_t got = read(answer[0], &seen, sizeof seen);
    close(answer[0]);
    EXPECT_EQ(wait_exit(looker, 10), 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof seen));
    EXPECT_EQ(seen, 0) << "-1: could not become nobody";
}

TEST_F(HolderScanTest, TavrinctlIsNamedWithItsCommandWord)
{
    const int fd = open_node();
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    Holder follower({TAVRINCTL_BINARY, "-d", "0", "--emulate", "follow-title"}, fd, dir.path());
    ASSERT_GT(follower.pid(), 0);
    close(fd);
    fds.clear();
    ASSERT_TRUE(wait_for_text(follower.err_path(), "ready", 10)) << slurp(follower.err_path());

    const HIDHolder seen = HIDLinuxPlatform().holder(path);
    EXPECT_EQ(seen.pid, follower.pid());
    EXPECT_EQ(seen.program, "tavrinctl follow-title");
    // Started by this test, it runs in the test's own control group: whatever unit the
    // test has, never the follow-title service.
    EXPECT_NE(seen.unit, "tavrin-follow-title.service");
}

TEST(HolderProgramName, FromTheCommandLineOrTheKernelsName)
{
    const struct {
        std::string cmdline;
        const char* comm;
        const char* program;
    } cases[] = {
        {"/usr/bin/tavrinctl\0follow-title\0"s, "tavrinctl", "tavrinctl follow-title"},
        // Options and their values stand anywhere before the command word.
        {"tavrinctl\0-d\0001\0--data\0/tmp/a.dat\0scan\0--tune\0"s, "tavrinctl", "tavrinctl scan"},
        {"./tavrinctl\0-v\0rds\0Hello\0"s, "tavrinctl", "tavrinctl rds"},
        {"/usr/bin/tavrinctl\0--emulate\0"s, "tavrinctl", "tavrinctl"},
        {"/usr/bin/tavrin\0"s, "tavrin", "tavrin"},
        {"/usr/lib/firefox-esr/firefox-esr\0-contentproc\0"s, "firefox-esr", "firefox-esr"},
        {"python3\0/usr/bin/hid-tool\0"s, "hid-tool", "python3"},
        // No arguments any more (a zombie, a kernel thread), or a title written over them.
        {"", "kworker/0:1", "kworker/0:1"},
        {"sshd: radio@pts/0\0\0\0"s, "sshd", "sshd"},
        // Only a path cut short at the end of what was read.
        {"/usr/bin/", "x", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HIDProgramName(c.cmdline, c.comm), c.program) << c.program;
}

TEST(HolderUnit, TheServiceFromTheControlGroup)
{
    const struct {
        const char* cgroup;
        const char* unit;
        bool system_unit;
    } cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/tavrin-follow-title.service\n",
         "tavrin-follow-title.service", false},
        {"0::/system.slice/tavrin-follow-title.service\n", "tavrin-follow-title.service", true},
        // A terminal's program, a login session: no service.
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-org.gnome.Terminal.slice/vte-spawn-1.scope\n",
         "", false},
        {"0::/user.slice/user-1000.slice/session-3.scope\n", "", false},
        // The user's service manager itself, in its own scope.
        {"0::/user.slice/user-1000.slice/user@1000.service/init.scope\n", "", false},
        // A group of the service's own below it.
        {"0::/system.slice/tavrin-follow-title.service/worker\n", "tavrin-follow-title.service",
         true},
        // The older layout: systemd's own hierarchy among the controllers'.
        {"12:pids:/system.slice/x.service\n1:name=systemd:/user.slice/user-1000.slice/"
         "user@1000.service/tavrin-follow-title.service\n",
         "tavrin-follow-title.service", false},
        {"", "", false},
        {"garbage", "", false},
    };
    for (const auto& c : cases) {
        std::string unit = "left over";
        bool system_unit = !c.system_unit;
        HIDUnitOfCgroup(c.cgroup, &unit, &system_unit);
        EXPECT_EQ(unit, c.unit) << c.cgroup;
        EXPECT_EQ(system_unit, c.system_unit) << c.cgroup;
    }
}

}  // namespace
