// The pieces that leave the build: the program itself run as a child process with
// --emulate, its manual page, its bash completion and the systemd user unit.
#include <gmock/gmock.h>

#include "child_process.h"
#include "ctl_fixture.h"
#include "session_bus.h"

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

TEST(CtlProgram, ReportsStatusOfTheEmulatedTransmitterAsJson)
{
    ScratchDir dir;
    const ChildResult r = run_child({TAVRINCTL_BINARY, "--emulate", "status", "--json"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith("{\n  \"device\": 0,\n  \"path\": \"emu:hidraw0\",\n"));
    EXPECT_THAT(r.out, HasSubstr("\n  \"firmware\": \"0.9\",\n"));
    EXPECT_EQ(r.err, "");
}

TEST(CtlProgram, ExitsWithTwoOnAUsageError)
{
    ScratchDir dir;
    const ChildResult r = run_child({TAVRINCTL_BINARY, "--emulate", "tune", "120"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tavrinctl: frequency must be from 87.50 to 108.00 (MHz), not '120'\n"
              "Try 'tavrinctl tune --help' for more information.\n");
}

// A real scan in real time: the emulated transmitter of --emulate takes about two
// seconds, and standard error is a file here, so the progress comes as lines.
TEST(CtlProgram, ScansPlotsAndTunesTheEmulatedTransmitter)
{
    ScratchDir dir;
    const std::string data = dir.file("scan.dat");
    const std::string png = dir.file("scan.png");
    const ChildResult r = run_child(
        {TAVRINCTL_BINARY, "--emulate", "scan", "--data", data, "--plot", png, "--tune"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Recommended frequency: 102.80 MHz\n"
              "Data written to " + data + "\n"
              "Plot written to " + png + "\n"
              "Frequency set to 102.80 MHz\n");
    EXPECT_THAT(r.err, StartsWith("Power scan: "));
    EXPECT_THAT(r.err, EndsWith("\nPower scan: done\n"));
    EXPECT_THAT(slurp(png), StartsWith("\x89PNG"));
}

// Results that cannot be written are a failure, as with GNU tools.
TEST(CtlProgram, AFailedWriteOfTheResultsIsExitOne)
{
    ScratchDir dir;
    const struct {
        ChildStreams streams;
        const char* err;
    } cases[] = {
        {{"/dev/null", "/dev/full", false}, "tavrinctl: write error: No space left on device\n"},
        {{"/dev/null", "", true}, "tavrinctl: write error: Bad file descriptor\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const ChildResult r =
            run_child({TAVRINCTL_BINARY, "--emulate", "tune", "99.5"}, dir.path(), c.streams);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

// `rds -` whose input cannot be read sends nothing; endless input ends.
TEST(CtlProgram, RdsFromAnInputThatCannotBeReadSendsNothing)
{
    ScratchDir dir;
    const struct {
        ChildStreams streams;
        const char* err;
    } cases[] = {
        {{dir.path(), "", false}, "tavrinctl: cannot read the RDS text from standard input: Is a directory\n"},
        {{"", "", false}, "tavrinctl: cannot read the RDS text from standard input: Bad file descriptor\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const ChildResult r = run_child({TAVRINCTL_BINARY, "--emulate", "rds", "-"}, dir.path(), c.streams);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    const ChildResult endless = run_child(
        {"bash", "-c", "yes | \"$0\" --emulate rds -", TAVRINCTL_BINARY}, dir.path());
    EXPECT_EQ(endless.status, 2);
    EXPECT_THAT(endless.err, StartsWith("tavrinctl: RDS text from standard input is longer than 96"));
}

// What a scan found is on standard output before gnuplot runs: a stand-in gnuplot
// copies what has reached the output file by then.
TEST(CtlProgram, ScanResultsAreOutBeforeGnuplotRuns)
{
    ScratchDir dir;
    const std::string bin = dir.file("bin");
    std::filesystem::create_directory(bin);
    const std::string seen = dir.file("seen-by-gnuplot");
    const std::string png = dir.file("scan.png");
    std::ofstream(bin + "/gnuplot") << "#!/bin/sh\ncat '" << dir.file("child.out") << "' > '"
                                   << seen << "'\nprintf PNG > '" << png << "'\n";
    std::filesystem::permissions(bin + "/gnuplot", std::filesystem::perms(0755));
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
    const std::string data = dir.file("scan.dat");
    const ChildResult r = run_child(
        {TAVRINCTL_BINARY, "--emulate", "scan", "--data", data, "--plot", png}, dir.path());
    setenv("PATH", saved_path.c_str(), 1);

    EXPECT_EQ(r.status, 0) << r.err;
    const std::string results = "Recommended frequency: 102.80 MHz\nData written to " + data + "\n";
    EXPECT_EQ(slurp(seen), results);
    EXPECT_EQ(r.out, results + "Plot written to " + png + "\n");
}

TEST_F(CtlTest, ManualPageIsCleanAndShowsEveryCommand)
{
    ScratchDir dir;
    const std::string page = std::string(TAVRINCTL_SOURCE_DIR) + "/tavrinctl.1";
    const ChildResult groff = run_child({"groff", "-t", "-man", "-ww", "-z", page}, dir.path());
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");

    const std::string text = slurp(page);
    const std::string help = Run({"--help"}).out;
    const size_t commands = help.find("Commands:\n");
    ASSERT_NE(commands, std::string::npos);
    std::istringstream list(help.substr(commands + 10));
    int seen = 0;
    for (std::string line; std::getline(list, line) && !line.empty(); ++seen) {
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        // A minus sign as the user types it is "\-" in the page.
        std::string typed;
        for (char c : name)
            typed += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(text.find("\n.B " + typed + "\n"), std::string::npos)
            << "the manual page has no line \".B " << typed << "\"";
        // Every option that the command's help offers is in the manual page too.
        const std::string own_help = Run({name, "--help"}).out;
        for (size_t at = own_help.find("--"); at != std::string::npos;
             at = own_help.find("--", at + 2)) {
            const size_t end = own_help.find_first_not_of("abcdefghijklmnopqrstuvwxyz", at + 2);
            const std::string option = own_help.substr(at + 2, end - at - 2);
            if (!option.empty()) {
                EXPECT_NE(text.find("\\-\\-" + option), std::string::npos)
                    << "the manual page does not name --" << option << " of " << name;
            }
        }
    }
    EXPECT_GT(seen, 0);
}

TEST(CtlCompletion, OffersCommandsOptionsAndArgumentWords)
{
    ScratchDir dir;
    const struct {
        const char* line;  // what is typed; the cursor is at its end
        const char* offered;
    } cases[] = {
        {"tavrinctl po", "power"},
        {"tavrinctl -d 1 p", "preset power"},
        {"tavrinctl power o", "on off"},
        {"tavrinctl preset ", "1 2"},
        {"tavrinctl preset 1 ", ""},
        {"tavrinctl help s", "status scan serve"},
        {"tavrinctl serve --l", "--listen --link"},
        {"tavrinctl serve --listen 0", "0.0.0.0:8780"},
        {"tavrinctl rds --s", "--scroll"},
        {"tavrinctl scan --t", "--tune"},
        {"tavrinctl status --j", "--json"},
        {"tavrinctl tune --j", ""},
        {"tavrinctl --emulate l", "list leds"},
        {"tavrinctl fo", "follow-title"},
        {"tavrinctl follow-title --r", "--raw"},
        {"tavrinctl --player vlc follow-title --p", "--player"},
        {"tavrinctl follow-title --player ", ""},
    };
    const std::string script = std::string(TAVRINCTL_SOURCE_DIR) + "/tavrinctl.bash-completion";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ChildResult r = run_child(
            {"bash", "--norc", "--noprofile", "-c",
             "source \"$1\" && read -ra COMP_WORDS <<< \"$2\" && "
             "if [[ $2 == *' ' ]]; then COMP_WORDS+=(''); fi && "
             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _tavrinctl && echo \"${COMPREPLY[*]}\"",
             "bash", script, c.line},
            dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.offered) + "\n");
    }
}

// tavrinctl's installation: the systemd user unit runs follow-title of the program where
// it was installed, in a package staged with DESTDIR too, and systemd finds no fault in it.
TEST(CtlService, UnitRunsTheInstalledFollowTitleAndSystemdAcceptsIt)
{
    ScratchDir dir;
    const std::string prefix = dir.file("prefix");
    const ChildResult installed = run_child(
        {TAVRIN_CMAKE, "-DCMAKE_INSTALL_PREFIX=" + prefix, "-P", TAVRINCTL_INSTALL_SCRIPT}, dir.path());
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    const std::string unit_file = prefix + "/lib/systemd/user/tavrin-follow-title.service";
    const std::string unit = slurp(unit_file);
    EXPECT_THAT(unit, HasSubstr("\nExecStart=" + prefix + "/bin/tavrinctl follow-title\n"));
    EXPECT_THAT(unit, HasSubstr("\nRestart=on-failure\n"));
    EXPECT_THAT(unit, HasSubstr("\nWantedBy=default.target\n"));

    {
        EnvSetting destdir("DESTDIR", dir.file("staged").c_str());
        const ChildResult staged = run_child(
            {TAVRIN_CMAKE, "-DCMAKE_INSTALL_PREFIX=/usr", "-P", TAVRINCTL_INSTALL_SCRIPT}, dir.path());
        ASSERT_EQ(staged.status, 0) << staged.out << staged.err;
    }
    EXPECT_THAT(slurp(dir.file("staged") + "/usr/lib/systemd/user/tavrin-follow-title.service"),
                HasSubstr("\nExecStart=/usr/bin/tavrinctl follow-title\n"));

    if (run_child({"systemd-analyze", "--version"}, dir.path()).status != 0)
        GTEST_SKIP() << "no systemd-analyze to check the unit with";
    // systemd-analyze wants a runtime directory for --user; the manual page is not
    // installed where it would look.
    ScratchDir runtime;
    EnvSetting runtime_dir("XDG_RUNTIME_DIR", runtime.path().c_str());
    const ChildResult r =
        run_child({"systemd-analyze", "verify", "--user", "--man=no", unit_file}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
