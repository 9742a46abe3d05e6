// tavrinctl scan's files and gnuplot on Linux: the checks of its files with the
// system's texts, access rights, the home directory, the PATH, gnuplot itself and
// stand-ins for it as shell scripts.
#include <gmock/gmock.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "child_process.h"
#include "ctl_fixture.h"
#include "text_lines.h"

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

TEST_F(CtlTest, ScanChecksItsFilesBeforeStarting)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    const std::string missing_dir = scratch.file("no/such");
    const std::string too_long = scratch.file(std::string(300, 'n'));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"scan", "--data", missing_dir + "/x.dat"},
         "tavrinctl: cannot write the data file '" + missing_dir +
             "/x.dat': No such file or directory\n"},
        {{"scan", "--data", scratch.path()},
         "tavrinctl: cannot write the data file '" + scratch.path() + "': Is a directory\n"},
        {{"scan", "--data", scratch.file("x.dat"), "--plot", missing_dir + "/x.png"},
         "tavrinctl: cannot write the plot '" + missing_dir +
             "/x.png': No such file or directory\n"},
        {{"scan", "--data", too_long + ".dat"},
         "tavrinctl: cannot write the data file '" + too_long + ".dat': File name too long\n"},
        {{"scan", "--data", scratch.file("x.dat"), "--plot", too_long + ".png"},
         "tavrinctl: cannot write the plot '" + too_long + ".png': File name too long\n"},
        // Files of the kernel look like regular ones, and root may even write some.
        {{"scan", "--data", "/proc/version"},
         "tavrinctl: cannot write the data file '/proc/version': a file of the kernel (/proc, "
         "/sys), not one to write scan results into\n"},
        {{"scan", "--data", scratch.file("x.dat"), "--plot", "/proc/self/comm"},
         "tavrinctl: cannot write the plot '/proc/self/comm': a file of the kernel (/proc, "
         "/sys), not one to write scan results into\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const CtlResult r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(tx.log().empty());
}

// What only shows when the data file is written after the scan: the failure is told with
// the file and the system's reason; the recommendation holds all the same.
TEST_F(CtlTest, ADataFileThatCannotBeWrittenAfterTheScanIsNamedWithTheReason)
{
    const std::string gone_dir = scratch.file("gone");
    const struct {
        const char* name;
        std::string data;
        const char* reason;
    } cases[] = {
        {"full disk", "/dev/full", "No space left on device"},
        {"directory removed during the scan", gone_dir + "/scan.dat", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus.unplug_all();
        tavrin_emu::TransmitterModel& tx = Plug();
        std::filesystem::create_directory(gone_dir);
        bus.after_exchange = [&](int, const tavrin_emu::ReportRecord& record) {
            if (record.bytes[0] == 6)
                std::filesystem::remove_all(gone_dir);
        };
        const CtlResult r = Run({"scan", "--tune", "--data", c.data});
        bus.after_exchange = nullptr;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Recommended frequency: 102.80 MHz\nFrequency set to 102.80 MHz\n");
        EXPECT_THAT(r.err, EndsWith("Power scan: done\ntavrinctl: cannot write the scan data to " +
                                    c.data + ": " + c.reason + "\n"));
        EXPECT_EQ(SetIds(tx), (std::vector<int>{5, 1}));
    }
}

// The plot must not take the data file's place through a symbolic link either, also one
// that dangles until the data file is written, or a link on the data file's side.
TEST_F(CtlTest, ScanRefusesAPlotThatLinksToTheDataFile)
{
    namespace fs = std::filesystem;
    tavrin_emu::TransmitterModel& tx = Plug();
    const std::string data = scratch.file("scan.dat");
    fs::create_directory(scratch.file("sub"));
    fs::create_symlink("scan.dat", scratch.file("relative.png"));
    fs::create_symlink(data, scratch.file("sub/absolute.png"));
    fs::create_symlink("../relative.png", scratch.file("sub/chain.png"));
    fs::create_symlink("plot-target.png", scratch.file("data-link.dat"));
    fs::create_directories(scratch.path() + "/tavrin");
    fs::create_symlink(scratch.path() + "/tavrin/tavrin-pwr.dat", scratch.file("window.png"));
    const std::vector<std::string> cases[] = {
        {"scan", "--data", data, "--plot", scratch.file("relative.png")},
        {"scan", "--data", data, "--plot", scratch.file("sub/absolute.png")},
        {"scan", "--data", data, "--plot", scratch.file("sub/chain.png")},
        {"scan", "--data", scratch.file("data-link.dat"), "--plot",
         scratch.file("plot-target.png")},
        {"scan", "--plot", scratch.file("window.png")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        const CtlResult r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tavrinctl: the plot '" + args.back() +
                             "' would overwrite the data "
                             "file; give --plot another file\nTry 'tavrinctl scan --help' for more "
                             "information.\n");
    }
    EXPECT_TRUE(tx.log().empty());
    EXPECT_FALSE(fs::exists(data));
    // Once the data file exists, the links lead to it plainly, and are refused the same.
    std::ofstream(data) << "old\n";
    EXPECT_EQ(Run(cases[0]).status, 2);
    EXPECT_EQ(slurp(data), "old\n");
}

// The words that run a program as the unprivileged user nobody, as far as this machine
// lets root drop its rights; empty when none does.
std::vector<std::string> as_nobody(const std::string& scratch_dir)
{
    const std::vector<std::string> ways[] = {
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
        {"runuser", "-u", "nobody", "--"},
    };
    for (const auto& way : ways) {
        std::vector<std::string> probe = way;
        probe.push_back("true");
        if (run_child(probe, scratch_dir).status == 0)
            return way;
    }
    return {};
}

// Root may create files anywhere: as root, the built program on its emulated
// transmitter is run as nobody.
TEST_F(CtlTest, ScanNeedsTheRightToCreateItsFiles)
{
    std::vector<std::string> drop;
    if (geteuid() == 0) {
        drop = as_nobody(scratch.path());
        if (drop.empty())
            GTEST_SKIP() << "root may create files anywhere, and neither setpriv nor runuser "
                            "runs a program as nobody here";
    }
    namespace fs = std::filesystem;
    tavrin_emu::TransmitterModel& tx = Plug();
    // Every user reaches the scratch directory and may create in "open"; no user but
    // root in "locked".
    fs::permissions(scratch.path(), fs::perms(0755));
    const std::string writable = scratch.file("open");
    const std::string locked = scratch.file("locked");
    fs::create_directory(writable);
    fs::permissions(writable, fs::perms(0777));
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms(0555));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"scan", "--data", locked + "/x.dat"},
         "tavrinctl: cannot write the data file '" + locked + "/x.dat': Permission denied\n"},
        // The data file may be made where the plot may not: the user reaches the files.
        {{"scan", "--data", writable + "/x.dat", "--plot", locked + "/x.png"},
         "tavrinctl: cannot write the plot '" + locked + "/x.png': Permission denied\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        CtlResult r;
        if (drop.empty()) {
            r = Run(c.args);
        } else {
            std::vector<std::string> argv = drop;
            argv.insert(argv.end(), {TAVRINCTL_BINARY, "--emulate"});
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            const ChildResult child = run_child(argv, scratch.path());
            r = {child.status, child.out, child.err};
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(fs::is_empty(writable)) << "the trial data file was left behind";
    }
    EXPECT_TRUE(tx.log().empty());
}

// The data file and the plot on one path: the plot would destroy the measurements.
// The window's data directory appears with its first data file, not before; a home
// directory that is missing is never made.
TEST_F(CtlTest, TheDataDirectoryIsMadeOnlyWithItsFile)
{
    const std::string dir = scratch.path() + "/tavrin";
    EXPECT_EQ(Run({"scan"}).status, 1) << "no transmitter";
    EXPECT_FALSE(std::filesystem::exists(dir));

    tavrin_emu::TransmitterModel& tx = Plug();
    tx.fail_get(6);
    EXPECT_EQ(Run({"scan"}).status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir));

    tx.clear_failures();
    const CtlResult r = Run({"scan"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(slurp(dir + "/tavrin-pwr.dat")).size(), 206u);

    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string home = scratch.file("gone");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", home.c_str(), 1);
    tx.clear_log();
    const CtlResult homeless = Run({"scan"});
    setenv("HOME", saved_home.c_str(), 1);
    EXPECT_EQ(homeless.status, 1);
    EXPECT_EQ(homeless.err, "tavrinctl: cannot write the data file '" + home +
                                "/.local/share/tavrin/tavrin-pwr.dat': No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(home));
    EXPECT_TRUE(tx.log().empty());
}

TEST_F(CtlTest, ScanWithoutGnuplotRefusesToStartAPlot)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", scratch.path().c_str(), 1);
    const CtlResult r = Run({"scan", "--data", scratch.file("x.dat"), "--plot", scratch.file("x.png")});
    setenv("PATH", saved_path.c_str(), 1);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavrinctl: gnuplot was not found; install it (Debian: gnuplot-nox) to draw the plot\n");
    EXPECT_TRUE(tx.log().empty());
}

// A stand-in for gnuplot on PATH, written as a shell script.
class CtlFakeGnuplot : public CtlTest {
protected:
    void SetUp() override
    {
        CtlTest::SetUp();
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        std::filesystem::create_directory(scratch.file("bin"));
        setenv("PATH", (scratch.file("bin") + ":" + saved_path_).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", saved_path_.c_str(), 1);
        CtlTest::TearDown();
    }
    void fake_gnuplot(const std::string& script)
    {
        const std::string path = scratch.file("bin/gnuplot");
        std::ofstream(path) << "#!/bin/sh\n" << script;
        std::filesystem::permissions(path, std::filesystem::perms(0755));
    }

private:
    std::string saved_path_;
};

TEST_F(CtlFakeGnuplot, AHungGnuplotIsStoppedAndTheDataFileKept)
{
    Plug();
    fake_gnuplot("exec sleep 60\n");
    env.plot_limit_s = 1;
    const std::string data = scratch.file("scan.dat");
    const std::string png = scratch.file("scan.png");
    const CtlResult r = Run({"scan", "--data", data, "--plot", png, "--tune"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Recommended frequency: 102.80 MHz\nData written to " + data +
                         "\nFrequency set to 102.80 MHz\n");
    EXPECT_THAT(r.err, EndsWith("\ntavrinctl: gnuplot did not draw " + png +
                                " within 1 s and was stopped\n"));
    EXPECT_EQ(lines_of(slurp(data)).size(), 206u);
}

// gnuplot is done when its process ends, even if something it started in the
// background still holds its output open.
TEST_F(CtlFakeGnuplot, AChildThatGnuplotLeavesBehindDoesNotHoldTheTool)
{
    Plug();
    const std::string png = scratch.file("scan.png");
    const std::string pid_file = scratch.file("helper.pid");
    fake_gnuplot("printf PNG > '" + png + "'\nsleep 60 &\necho $! > '" + pid_file + "'\n");
    const CtlResult r = Run({"scan", "--data", scratch.file("scan.dat"), "--plot", png});
    const pid_t helper = static_cast<pid_t>(std::stol(slurp(pid_file)));
    const bool helper_still_running = ::kill(helper, 0) == 0;
    ::kill(helper, SIGKILL);

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, EndsWith("Plot written to " + png + "\n"));
    EXPECT_TRUE(helper_still_running) << "tavrinctl waited for gnuplot's helper to end";
}

TEST_F(CtlTest, ScanDrawsThePlotWithGnuplot)
{
    Plug();
    // A quote and a blank in the name must reach gnuplot intact.
    const std::string png = scratch.file("Tom's scan.png");
    const CtlResult r = Run({"scan", "--data", scratch.file("a b.dat"), "--plot", png});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, EndsWith("Plot written to " + png + "\n"));
    EXPECT_THAT(slurp(png), StartsWith("\x89PNG\r\n"));
}

}  // namespace
