// The installed tool: every file where the desktop, man, bash-completion and udev look
// for it, and the programs run from the prefix finding their plot script there.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "report.h"
#include "scratch_dir.h"
#include "slurp.h"
#include "write_file.h"

using testing::HasSubstr;

namespace {

const std::string kPrefix = TAVRIN_INSTALL_PREFIX;

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Width and height from a PNG file's header chunk; 0 x 0 when it is no PNG.
std::pair<unsigned, unsigned> PngSize(const std::string& path)
{
    const std::string png = slurp(path);
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        png.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](size_t at) {
        unsigned v = 0;
        for (size_t i = 0; i < 4; ++i)
            v = v << 8 | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

TEST(Installed, PutsEveryFileWhereItsReaderLooks)
{
    std::vector<std::string> files = {
        "bin/tavrinctl",
        "share/tavrin/tavrin-pwr.gp",
        "share/man/man1/tavrinctl.1.gz",
        "share/bash-completion/completions/tavrinctl",
        "lib/udev/rules.d/70-tavrin.rules",
        "share/metainfo/invalid.tavrin.tavrinctl.metainfo.xml",
        "lib/systemd/user/tavrin-follow-title.service",
        "lib/systemd/system/tavrin-follow-title.service",
        "share/doc/tavrinctl/copyright",
    };
    if (TAVRIN_INSTALLS_GUI) {
        files.insert(files.end(), {
                                      "bin/tavrin",
                                      "share/doc/tavrin/copyright",
                                      "share/man/man1/tavrin.1.gz",
                                      "share/applications/tavrin.desktop",
                                      "share/metainfo/invalid.tavrin.tavrin.metainfo.xml",
                                  });
    }
    for (const std::string& f : files) {
        struct stat st;
        ASSERT_EQ(::stat((kPrefix + "/" + f).c_str(), &st), 0) << f;
        EXPECT_GT(st.st_size, 0) << f;
        const bool program = f.rfind("bin/", 0) == 0;
        EXPECT_EQ((st.st_mode & S_IXOTH) != 0, program) << f;
    }
    // The manual pages are compressed, as man and Debian expect them.
    EXPECT_EQ(slurp(kPrefix + "/share/man/man1/tavrinctl.1.gz").substr(0, 2), "\x1f\x8b");
    // Neither the plot script beside the programs nor the package's own documents and
    // the test tool tavrin-uhid belong to a plain installation.
    for (const char* f : {"bin/tavrin-pwr.gp", "bin/tavrin-uhid", "bin/tavrin-demo",
                          "share/doc/tavrin/changelog.Debian.gz",
                          "share/doc/tavrinctl/changelog.Debian.gz", "share/lintian"})
        EXPECT_FALSE(Exists(kPrefix + "/" + f)) << f;
}

TEST(Installed, IconsHaveTheSizeOfTheirThemeDirectory)
{
    if (!TAVRIN_INSTALLS_GUI)
        GTEST_SKIP() << "built without the window";
    const std::string desktop = slurp(kPrefix + "/share/applications/tavrin.desktop");
    EXPECT_THAT(desktop, HasSubstr("\nIcon=tavrin\n"));
    EXPECT_THAT(desktop, HasSubstr("\nExec=tavrin\n"));
    for (unsigned size : {32u, 48u, 128u, 256u}) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        const auto got = PngSize(kPrefix + "/share/icons/hicolor/" + dir + "/apps/tavrin.png");
        EXPECT_EQ(got, std::make_pair(size, size)) << dir;
    }
}

// The system unit of follow-title runs the installed tavrinctl on the system bus, with a
// command line that tavrinctl takes, and systemd finds no fault in it.
TEST(Installed, SystemUnitRunsTheInstalledFollowTitleOnTheSystemBus)
{
    const std::string unit_file = kPrefix + "/lib/systemd/system/tavrin-follow-title.service";
    const std::string unit = slurp(unit_file);
    const std::string key = "\nExecStart=";
    const size_t at = unit.find(key);
    ASSERT_NE(at, std::string::npos) << unit;
    std::istringstream line(
        unit.substr(at + key.size(), unit.find('\n', at + 1) - at - key.size()));
    std::vector<std::string> command((std::istream_iterator<std::string>(line)),
                                     std::istream_iterator<std::string>());
    const std::vector<std::string> expected = {kPrefix + "/bin/tavrinctl", "follow-title", "--bus",
                                               "system"};
    ASSERT_EQ(command, expected);
    ScratchDir dir;
    command.push_back("--help");
    const ChildResult help = run_child(command, dir.path());
    EXPECT_EQ(help.status, 0) << help.err;

    if (run_child({"systemd-analyze", "--version"}, dir.path()).status != 0)
        GTEST_SKIP() << "no systemd-analyze to check the unit with";
    const ChildResult r =
        run_child({"systemd-analyze", "verify", "--man=no", unit_file}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// A real scan of the emulated transmitter, plotted by the real gnuplot with the plot
// script of <prefix>/share/tavrin.
TEST(Installed, TavrinctlPlotsWithTheInstalledPlotScript)
{
    ScratchDir dir;
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    const std::string png = dir.file("scan.png");
    const ChildResult r =
        run_child({kPrefix + "/bin/tavrinctl", "--emulate", "scan", "--plot", png}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Plot written to " + png + "\n"));
    EXPECT_EQ(slurp(png).substr(0, 4), "\x89PNG");
}

// The same program without the shared directory beside its bin: no plot script, said
// so by name before anything is measured.
TEST(Installed, TavrinctlWithoutTheSharedDirectoryNamesTheMissingScript)
{
    ScratchDir dir;
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    ASSERT_EQ(::mkdir(dir.file("bin").c_str(), 0755), 0);
    const std::string program = dir.file("bin/tavrinctl");
    write_file(program, slurp(kPrefix + "/bin/tavrinctl"));
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const ChildResult r =
        run_child({program, "--emulate", "scan", "--plot", dir.file("scan.png")}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err,
                HasSubstr("the plot script '" + dir.path() + "/bin/tavrin-pwr.gp' is missing"));
    EXPECT_FALSE(Exists(dir.file("scan.png")));
}

// Whether the process has its own handler for the signal yet (SigCgt of its status),
// waiting up to the given time: until then the signal would simply kill it.
bool WaitForHandler(pid_t pid, int signal, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    while (std::chrono::steady_clock::now() < until) {
        const std::string text = slurp(status);
        const size_t at = text.find("\nSigCgt:\t");
        if (at != std::string::npos &&
            (std::stoull(text.substr(at + 9, 16), nullptr, 16) >> (signal - 1) & 1))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The installed window names the plot script of <prefix>/share/tavrin in its start-up
// log, and ends cleanly when the desktop session ends it.
TEST(Installed, TavrinLogsTheInstalledPlotScript)
{
    if (!TAVRIN_INSTALLS_GUI)
        GTEST_SKIP() << "built without the window";
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    ScratchDir dir;
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    // No accessibility bus runs under Xvfb; GTK's bridge to it only adds noise.
    setenv("NO_AT_BRIDGE", "1", 1);
    const ChildHandle child = spawn_child({kPrefix + "/bin/tavrin"}, dir.path());
    ASSERT_GT(child.pid, 0);
    // The window is up once it handles SIGTERM: a desktop session ends it that way.
    const bool started = wait_for_text(child.err_path, "tavrin: PowerScan plot command: ", 20) &&
                         WaitForHandler(child.pid, SIGTERM, 20);
    kill(child.pid, SIGTERM);
    const int status = wait_exit(child.pid, 20);
    const std::string err = slurp(child.err_path);
    ASSERT_TRUE(started) << err;
    EXPECT_EQ(status, 0) << err;
    EXPECT_THAT(err, HasSubstr("tavrin: Resources directory: '" + kPrefix + "/share/tavrin/'\n"));
    EXPECT_THAT(err, HasSubstr("tavrin: PowerScan script file: '" + kPrefix +
                               "/share/tavrin/tavrin-pwr.gp'\n"));
    EXPECT_THAT(
        slurp(dir.file("tavrin/tavrin-pwr.conf")),
        HasSubstr("load " + report_gnuplot_quote(kPrefix + "/share/tavrin/tavrin-pwr.gp") + "\n"));
    EXPECT_THAT(err, testing::EndsWith("tavrin: Exit GUI tool\n"));
}

}  // namespace
