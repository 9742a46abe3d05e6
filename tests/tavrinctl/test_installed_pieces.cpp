// The pieces that leave the build: the program itself run as a child process with
// --emulate, its manual page, its bash completion and the systemd user unit.
#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "child_process.h"
#include "ctl_fixture.h"
#include "session_bus.h"

#include <map>
#include <set>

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
              "tavrinctl: frequency '120' is out of range; it must be from 87.50 to 108.00 (MHz)\n"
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

// A reader that went away (head, a closed pager) is a write error like a full disk, told
// with its reason, not a death by SIGPIPE.
TEST(CtlProgram, IntoAPipeWithoutReaderEveryCommandFailsWithAWriteError)
{
    ScratchDir dir;
    const std::vector<std::string> commands[] = {
        {"list"},
        {"status"},
        {"status", "--json"},
        {"tune", "99.5"},
        {"preset", "1", "99.5"},
        {"power", "on"},
        {"leds", "0x0F"},
        {"rds", "x"},
        {"help"},
        {"scan", "--help"},
        {"--version"},
        {"scan", "--data", dir.file("scan.dat")},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + " " + (command.size() > 1 ? command[1] : ""));
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        ChildStreams streams;
        streams.out_fd = ends[1];
        std::vector<std::string> argv = {TAVRINCTL_BINARY, "--emulate"};
        argv.insert(argv.end(), command.begin(), command.end());
        const ChildResult r = run_child(argv, dir.path(), streams);
        ::close(ends[1]);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, EndsWith("tavrinctl: write error: Broken pipe\n"));
    }
}

// Ctrl-C during a scan: the transmitter scans on, nothing is written, and the user is
// told so.
TEST(CtlProgram, CtrlCDuringAScanSaysTheTransmitterGoesOn)
{
    ScratchDir dir;
    const std::string data = dir.file("scan.dat");
    const ChildHandle child =
        spawn_child({TAVRINCTL_BINARY, "--emulate", "scan", "--data", data, "--tune"}, dir.path());
    ASSERT_NE(child.pid, -1);
    const bool scanning = wait_for_text(child.err_path, "Power scan: ", 10);
    ::kill(child.pid, SIGINT);
    EXPECT_TRUE(scanning);
    EXPECT_EQ(wait_exit(child.pid, 10), 1);
    EXPECT_EQ(slurp(child.out_path), "");
    EXPECT_THAT(slurp(child.err_path),
                EndsWith("\ntavrinctl: stopped; the power scan is left to the transmitter, which "
                         "finishes it, and no data was written\n"));
    EXPECT_FALSE(std::filesystem::exists(data));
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

// The options that a text names, "--name".
std::set<std::string> options_named(const std::string& text)
{
    std::set<std::string> names;
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        const size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz", at + 2);
        if (end != at + 2)
            names.insert(text.substr(at, end - at));
    }
    return names;
}

// The part of `text` from `heading` to the next empty line; "" without the heading.
std::string section(const std::string& text, const std::string& heading)
{
    const size_t start = text.find(heading);
    if (start == std::string::npos)
        return "";
    return text.substr(start, text.find("\n\n", start) - start);
}

// docs/tavrinctl.md's table of commands has a row for each command of --help that names
// every option of the command's own help and no other; its line of the options of every
// command names those of --help, with their short forms; the hint of `list` is the
// program's.
TEST_F(CtlTest, TheDocsTablesOfCommandsAndOptionsMatchTheHelp)
{
    const std::string docs = slurp(std::string(TAVRINCTL_SOURCE_DIR) + "/../docs/tavrinctl.md");
    std::map<std::string, std::string> rows;
    std::istringstream lines(docs);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 3, "| `") == 0)
            rows[line.substr(3, line.find_first_of(" `", 3) - 3)] = line;

    const std::string help = Run({"--help"}).out;
    const std::set<std::string> common = options_named(section(help, "Options of every command:"));
    ASSERT_FALSE(common.empty());
    const std::string docs_common = section(docs, "Options of every command:");
    for (const std::string& option : common)
        EXPECT_THAT(docs_common, HasSubstr(option)) << "the docs' options of every command";
    // "  -d, --device N": the docs write "-d/--device".
    std::istringstream option_lines(section(help, "Options of every command:"));
    for (std::string line; std::getline(option_lines, line);) {
        if (line.compare(0, 3, "  -") != 0 || line[3] == '-')
            continue;
        const std::string both = line.substr(2, 2) + "/" + line.substr(6, line.find(' ', 6) - 6);
        EXPECT_THAT(docs_common, HasSubstr(both)) << "the docs' options of every command";
    }

    std::istringstream list(section(help, "Commands:\n").substr(10));
    int seen = 0;
    for (std::string line; std::getline(list, line); ++seen) {
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        SCOPED_TRACE(name);
        ASSERT_EQ(rows.count(name), 1u) << "the docs' table of commands has no row " << name;
        const std::set<std::string> own =
            options_named(section(Run({name, "--help"}).out, "\nOptions:\n"));
        const std::set<std::string> in_row = options_named(rows[name]);
        for (const std::string& option : own)
            EXPECT_EQ(in_row.count(option), 1u) << "the row does not name " << option;
        for (const std::string& option : in_row)
            EXPECT_TRUE(own.count(option) || common.count(option))
                << "the row names " << option << ", which " << name << " lacks";
    }
    EXPECT_GT(seen, 5);

    bus.deny_access(bus.plug_transmitter(Idle()), true);
    const std::string hint = Run({"list"}).err;
    ASSERT_THAT(hint, StartsWith("tavrinctl: for a transmitter without access right, "));
    const std::string readme = slurp(std::string(TAVRINCTL_SOURCE_DIR) + "/../README.md");
    EXPECT_NE(docs.find(hint), std::string::npos) << "docs/tavrinctl.md lacks " << hint;
    EXPECT_NE(readme.find(hint), std::string::npos) << "README.md lacks " << hint;
}

TEST(CtlCompletion, OffersCommandsOptionsAndArgumentWords)
{
    ScratchDir dir;
    // A program that lists five transmitters, the last two that cannot be opened, in the
    // layout of `list`.
    const std::string five = dir.file("five-transmitters");
    std::ofstream(five) << "#!/bin/sh\n"
                           "[ \"$1\" = list ] || exit 2\n"
                           "echo 'DEVICE  PATH          STATE'\n"
                           "for n in 0 1 2; do echo \"$n       /dev/hidraw$n  ready\"; done\n"
                           "echo '3       /dev/hidraw7  no access right'\n"
                           "echo '4       /dev/hidraw9  held by another program'\n"
                           "echo 'tavrinctl: for a transmitter without access right, ...' >&2\n";
    std::filesystem::permissions(five, std::filesystem::perms(0755));
    const std::string real = TAVRINCTL_BINARY;
    const struct {
        std::string line;  // what is typed; the cursor is at its end
        const char* offered;
    } cases[] = {
        {"tavrinctl po", "power"},
        {"tavrinctl -d 1 p", "preset power"},
        {"tavrinctl -vd 1 p", "preset power"},
        {"tavrinctl -vd1 p", "preset power"},
        {"tavrinctl -v --device 1 -h p", "preset power"},
        {"tavrinctl power o", "on off"},
        {"tavrinctl preset ", "1 2"},
        {"tavrinctl preset 1 ", ""},
        {"tavrinctl -vd 1 preset ", "1 2"},
        {"tavrinctl help s", "status scan serve"},
        {"tavrinctl serve --l", "--listen --link"},
        {"tavrinctl serve --listen 0", "0.0.0.0:8780"},
        {"tavrinctl rds --s", "--scroll"},
        {"tavrinctl scan --t", "--tune"},
        {"tavrinctl status --j", "--json"},
        {"tavrinctl tune --j", ""},
        {"tavrinctl --emulate l", "list leds"},
        {"tavrinctl --wait 5 st", "status"},
        {"tavrinctl fo", "follow-title"},
        {"tavrinctl follow-title --r", "--raw"},
        {"tavrinctl --player vlc follow-title --p", "--player"},
        {"tavrinctl follow-title --player ", ""},
        // The transmitters that `list` of the program on the line shows.
        {real + " --emulate -d ", "0"},
        {real + " --emulate -vd ", "0"},
        {five + " -d ", "0 1 2 3 4"},
        {five + " tune -vd ", "0 1 2 3 4"},
        {five + " --device 1", "1"},
        {dir.file("missing") + " -d ", ""},
    };
    const std::string script = std::string(TAVRINCTL_SOURCE_DIR) + "/tavrinctl.bash-completion";
    const auto offered = [&](const std::string& line) {
        const ChildResult r = run_child(
            {"bash", "--norc", "--noprofile", "-c",
             "source \"$1\" && read -ra COMP_WORDS <<< \"$2\" && "
             "if [[ $2 == *' ' ]]; then COMP_WORDS+=(''); fi && "
             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _tavrinctl && echo \"${COMPREPLY[*]}\"",
             "bash", script, line},
            dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(offered(c.line), std::string(c.offered) + "\n");
    }
    // A lone '-' is the start of any option, the command's own too.
    for (const std::string command : {"", "status ", "follow-title "}) {
        SCOPED_TRACE(command);
        const std::string options = offered("tavrinctl " + command + "--");
        EXPECT_THAT(options, HasSubstr("--device"));
        EXPECT_EQ(offered("tavrinctl " + command + "-"), options);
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
