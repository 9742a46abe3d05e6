// The pieces that leave the build: the program itself run as a child process with
// --emulate, its manual page and its bash completion.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "ctl_fixture.h"

extern char** environ;

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Runs a program with an argument list, standard input from /dev/null, and collects its
// exit status and both outputs through files in `dir`.
CtlResult run_program(const std::vector<std::string>& args, const ScratchDir& dir)
{
    const std::string out_file = dir.file("child.out");
    const std::string err_file = dir.file("child.err");
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {-1, "", std::string("cannot run ") + argv[0]};
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_file), read_file(err_file)};
}

TEST(CtlProgram, ReportsStatusOfTheEmulatedTransmitterAsJson)
{
    ScratchDir dir;
    const CtlResult r = run_program({TAVRINCTL_BINARY, "--emulate", "status", "--json"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith("{\n  \"device\": 0,\n  \"path\": \"emu:hidraw0\",\n"));
    EXPECT_THAT(r.out, HasSubstr("\n  \"firmware\": \"0.9\",\n"));
    EXPECT_EQ(r.err, "");
}

TEST(CtlProgram, ExitsWithTwoOnAUsageError)
{
    ScratchDir dir;
    const CtlResult r = run_program({TAVRINCTL_BINARY, "--emulate", "tune", "120"}, dir);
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
    const CtlResult r = run_program(
        {TAVRINCTL_BINARY, "--emulate", "scan", "--data", data, "--plot", png, "--tune"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Recommended frequency: 102.80 MHz\n"
              "Data written to " + data + "\n"
              "Plot written to " + png + "\n"
              "Frequency set to 102.80 MHz\n");
    EXPECT_THAT(r.err, StartsWith("Power scan: "));
    EXPECT_THAT(r.err, EndsWith("\nPower scan: done\n"));
    EXPECT_THAT(read_file(png), StartsWith("\x89PNG"));
}

TEST_F(CtlTest, ManualPageIsCleanAndShowsEveryCommand)
{
    ScratchDir dir;
    const std::string page = std::string(TAVRINCTL_SOURCE_DIR) + "/tavrinctl.1";
    const CtlResult groff = run_program({"groff", "-t", "-man", "-ww", "-z", page}, dir);
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");

    const std::string text = read_file(page);
    const std::string help = run({"--help"}).out;
    const size_t commands = help.find("Commands:\n");
    ASSERT_NE(commands, std::string::npos);
    std::istringstream list(help.substr(commands + 10));
    int seen = 0;
    for (std::string line; std::getline(list, line) && !line.empty(); ++seen) {
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        EXPECT_NE(text.find("\n.B " + name + "\n"), std::string::npos)
            << "the manual page has no line \".B " << name << "\"";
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
        {"tavrinctl help s", "status scan"},
        {"tavrinctl rds --s", "--scroll"},
        {"tavrinctl scan --t", "--tune"},
        {"tavrinctl status --j", "--json"},
        {"tavrinctl tune --j", ""},
        {"tavrinctl --emulate l", "list leds"},
    };
    const std::string script = std::string(TAVRINCTL_SOURCE_DIR) + "/tavrinctl.bash-completion";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CtlResult r = run_program(
            {"bash", "--norc", "--noprofile", "-c",
             "source \"$1\" && read -ra COMP_WORDS <<< \"$2\" && "
             "if [[ $2 == *' ' ]]; then COMP_WORDS+=(''); fi && "
             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _tavrinctl && echo \"${COMPREPLY[*]}\"",
             "bash", script, c.line},
            dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.offered) + "\n");
    }
}

}  // namespace
