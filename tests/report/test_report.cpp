// The power scan report files: the start-up sequence with its log, the lookups of the
// user directory, the plot script and gnuplot, and the configuration script read back
// by the real gnuplot for awkward paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "report.h"
#include "scratch_dir.h"
#include "slurp.h"
#include "write_file.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvOverride {
public:
    // The old value is read before set() changes anything. If the variable was not set, old_ stays
    // empty and the destructor removes the variable again instead of leaving it as an empty
    // string.
    EnvOverride(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        // The pointer from getenv may stop being valid once setenv changes the variable, so its
        // text is copied into old_ first.
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    ~EnvOverride() { set(old_); }

private:
    // An empty optional removes the variable, which is not the same as setting it to "": the tests
    // use both states.
    void set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Writes a stub with its execute bits set. The mode is what sets it apart from the "not
// executable" files below, which come from write_file alone.
void make_program(const std::string& path)
{
    write_file(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), 0755);
}

// Follows the link to the running test binary. The trailing slash lets a file name be appended
// directly and matches the form in which the log prints the directory.
std::string program_dir_of_this_test()
{
    return fs::canonical("/proc/self/exe").parent_path().string() + "/";
}

// Counts newline characters, so text after the last newline is not counted: "a\nb" gives 1.
int count_lines(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

}  // namespace

TEST(ReportSetup, FreshAccountGetsDirectoryScriptAndCommandWithEveryLogLine)
{
    // Declared before the overrides and so destroyed after them: the environment no longer points
    // into the directory when it goes.
    ScratchDir tmp;
    const std::string xdg = tmp.path() + "/new home/.local share";  // parents missing too
    const std::string tools = tmp.path() + "/tools";
    fs::create_directories(tools);
    make_program(tools + "/gnuplot");
    EnvOverride data_home("XDG_DATA_HOME", xdg);
    // The first entry does not exist, so the search has to go on to the second one. The program
    // directory is searched before PATH, so no gnuplot may lie beside the test binary.
    EnvOverride path("PATH", tmp.path() + "/nothing-here:" + tools);

    const std::string user = xdg + "/tavrin";
    const std::string exe = fs::canonical("/proc/self/exe").string();
    const std::string prog = program_dir_of_this_test();
    const std::string dat = user + "/tavrin-pwr.dat";
    const std::string conf = user + "/tavrin-pwr.conf";
    const std::string script = prog + "tavrin-pwr.gp";
    // Both parts are quoted here because the conf path contains spaces; report_argv below holds
    // the same two paths without quotes.
    const std::string cmd = "\"" + tools + "/gnuplot\" \"" + conf + "\"";
    // Kept apart from the rest of the log because it is the one line that a second start must not
    // print.
    const std::string created = "tavrin: PowerScan user directory successfully created\n";
    const std::string expected_log = "tavrin: PowerScan user directory: '" + user + "'\n" + created +
                                     "tavrin: Program file: '" + exe + "'\n" +
                                     "tavrin: Program directory: '" + prog + "'\n" +
                                     "tavrin: PowerScan data file: '" + dat + "'\n" +
                                     "tavrin: PowerScan conf file: '" + conf + "'\n" +
                                     "tavrin: Resources directory: '" + prog + "'\n" +
                                     "tavrin: PowerScan script file: '" + script + "'\n" +
                                     "tavrin: PowerScan plot command: '" + cmd + "'\n";
    const std::string expected_conf = "dat='" + dat + "'\nload '" + script + "'\n";

    // Only one capture of stderr can run at a time, so the text is fetched, which ends the
    // capture, before the next one begins.
    testing::internal::CaptureStderr();
    const int first = setup_report_conf();
    const std::string first_log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(first, 0);
    EXPECT_EQ(first_log, expected_log);
    EXPECT_TRUE(fs::is_directory(user));
    EXPECT_EQ(slurp(conf), expected_conf);
    EXPECT_EQ(report_dat, dat);
    EXPECT_EQ(report_cmd, cmd);
    EXPECT_EQ(report_argv, (std::vector<std::string>{tools + "/gnuplot", conf}));

    // A second start finds the directory and rewrites the same two lines.
    write_file(conf, "stale\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(setup_report_conf(), 0);
    std::string second_expected = expected_log;
    // Cutting this line out of the first log gives the second, so every other line must appear
    // again in the same order.
    second_expected.erase(second_expected.find(created), created.size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), second_expected);
    EXPECT_EQ(slurp(conf), expected_conf);
}

TEST(ReportSetup, UncreatableUserDirectoryIsLoggedAndPathsAreSetAnyway)
{
    ScratchDir tmp;
    // A plain file in the place of a parent directory makes creation fail with "Not a directory"
    // for any user, root included, which removing permissions would not do.
    write_file(tmp.path() + "/a-file", "");
    const std::string user = tmp.path() + "/a-file/data/tavrin";
    EnvOverride data_home("XDG_DATA_HOME", tmp.path() + "/a-file/data");

    testing::internal::CaptureStderr();
    const int result = setup_report_conf();
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, -1);
    const std::string conf = user + "/tavrin-pwr.conf";
    // Two neighbouring lines are searched for as one string, which proves that the warning is
    // followed directly by the next step, with no success message between them.
    EXPECT_NE(log.find("tavrin: WARNING: Failed to create user directory\n"
                       "tavrin: Program file: '"),
              std::string::npos)
        << log;
    // The plot command is logged right after the failed script, so neither failure cuts the
    // sequence short, although the result is -1.
    EXPECT_NE(log.find("tavrin: Cannot create PowerScan conf script '" + conf +
                       "': Not a directory\n"
                       "tavrin: PowerScan plot command: '"),
              std::string::npos)
        << log;
    EXPECT_EQ(report_dat, user + "/tavrin-pwr.dat");
    // Must stop the test on a wrong size, since the next line reads element 1. Element 0 is left
    // unchecked because it depends on the gnuplot of the machine.
    ASSERT_EQ(report_argv.size(), 2u);
    EXPECT_EQ(report_argv[1], conf);
}

TEST(ReportSetup, UserDirectoryFollowsXdgDataHomeOnlyWhenAbsolute)
{
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    // Only the returned name is compared, so the directories need not exist. The trailing slash of
    // "/srv/data/" must not be doubled, and an empty value counts like an unset one.
    const Case cases[] = {
        {std::nullopt, "/home/ann", "/home/ann/.local/share/tavrin"},
        {"/srv/data/", "/home/ann", "/srv/data/tavrin"},
        {"relative/data", "/home/ann", "/home/ann/.local/share/tavrin"},
        {"", "/home/ann", "/home/ann/.local/share/tavrin"},
    };
    for (const Case& c : cases) {
        // Both overrides live for one round of the loop, so each case starts from the original
        // environment.
        EnvOverride xdg("XDG_DATA_HOME", c.xdg);
        EnvOverride home("HOME", c.home);
        EXPECT_EQ(report_user_dir(), c.expected) << "XDG_DATA_HOME=" << c.xdg.value_or("(unset)");
    }
}

TEST(ReportSetup, GnuplotIsTakenFromTheProgramDirectoryFirstThenPath)
{
    ScratchDir tmp;
    const std::string t = tmp.path();
    // "/is-dir/gnuplot" is itself a directory. Directories normally carry execute bits too, so a
    // check of those bits alone would take it for the program.
    for (const char* dir : {"/prog-w/", "/prog-g/", "/prog-none/", "/not-exec/", "/is-dir/gnuplot",
                            "/good/", "/later/"})
        fs::create_directories(t + dir);
    make_program(t + "/prog-w/wgnuplot");
    make_program(t + "/prog-w/gnuplot");
    make_program(t + "/prog-g/gnuplot");
    write_file(t + "/prog-none/wgnuplot", "not executable");
    write_file(t + "/not-exec/gnuplot", "not executable");
    make_program(t + "/good/gnuplot");
    make_program(t + "/later/gnuplot");
    // The two leading colons make empty entries, which by convention mean the current directory
    // and must be skipped. After them come a file that is not executable and a directory, so
    // "good" is the first real hit and must win over "later".
    const std::string path = "::" + t + "/not-exec:" + t + "/is-dir:" + t + "/good:" + t + "/later";

    struct Case {
        std::string program_dir;
        std::optional<std::string> path_env;
        std::string expected;
    };
    // With both programs present wgnuplot wins, and a program directory with a usable one hides
    // PATH. When nothing is found, the bare name "gnuplot" comes back instead of an empty string.
    const Case cases[] = {
        {t + "/prog-w/", path, t + "/prog-w/wgnuplot"},
        {t + "/prog-g/", path, t + "/prog-g/gnuplot"},
        {t + "/prog-none/", path, t + "/good/gnuplot"},
        {t + "/prog-none/", t + "/not-exec", "gnuplot"},
        {t + "/prog-none/", std::nullopt, "gnuplot"},
    };
    for (const Case& c : cases) {
        const char* env = c.path_env ? c.path_env->c_str() : nullptr;
        EXPECT_EQ(report_find_gnuplot(c.program_dir, env), c.expected)
            << c.program_dir << " with PATH " << c.path_env.value_or("(unset)");
    }

    // Relative entries name whatever lies below the current directory: passed over.
    make_program(t + "/gnuplot");
    // The current directory belongs to the whole process. It is put back before the check and
    // before the scratch directory is removed, so later tests are not affected.
    const fs::path saved_cwd = fs::current_path();
    fs::current_path(t);
    // Each of the first three entries leads to a real stub from here: ./gnuplot, good/gnuplot and
    // later/gnuplot. Only the absolute last entry may be used.
    const std::string relative = ".:good:./later:" + t + "/later";
    const std::string found = report_find_gnuplot(t + "/prog-none/", relative.c_str());
    fs::current_path(saved_cwd);
    EXPECT_EQ(found, t + "/later/gnuplot");
}

TEST(ReportSetup, PlotScriptIsFoundInTheBuildTreeOrTheInstalledShareDirectory)
{
    ScratchDir tmp;
    const std::string t = tmp.path();
    for (const char* dir : {"/build/bin/", "/usr/bin/", "/usr/share/tavrin/", "/bare/bin/"})
        fs::create_directories(t + dir);
    write_file(t + "/build/bin/tavrin-pwr.gp", "");
    write_file(t + "/usr/share/tavrin/tavrin-pwr.gp", "");

    EXPECT_EQ(report_resources_dir(t + "/build/bin/"), t + "/build/bin/");
    // The script is not beside the program, so the sibling share directory is taken, and its name
    // comes back without any ".." in it.
    EXPECT_EQ(report_resources_dir(t + "/usr/bin/"), t + "/usr/share/tavrin/");
    // With no script in either place the program directory itself is returned, so the caller still
    // has a path to name.
    EXPECT_EQ(report_resources_dir(t + "/bare/bin/"), t + "/bare/bin/");
}

// The configuration script's two lines must bring any path to gnuplot unchanged: the
// loaded script prints `dat`, which must come back byte for byte.
TEST(ReportConf, AwkwardPathsReachGnuplotIntact)
{
    // Each name holds something that a gnuplot string could change or end early: either kind of
    // quote, backslashes, a command in backticks, a comment sign, a line break, or a byte that is
    // not valid UTF-8.
    const std::string names[] = {
        "plain",
        "with space",
        "it's",
        "say \"hi\"",
        "caf\xc3\xa9 and a Latin-1 \xe9",
        "`touch injected`",
        "back\\slash\\",
        "#;@x $HOME 'a'' b'",
        "line\nbreak",
        "tab\tand 'quote' and `tick`",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ScratchDir tmp;
        const std::string dir = tmp.path() + "/" + name;
        ASSERT_TRUE(fs::create_directories(dir));
        const std::string conf = dir + "/tavrin-pwr.conf";
        const std::string dat = dir + "/tavrin-pwr.dat";
        const std::string script = dir + "/probe.gp";
        // gnuplot prints to stderr by default; "-" sends it to stdout, so the path can be compared
        // there while stderr must stay empty.
        write_file(script, "set print \"-\"\nprint dat\n");

        ASSERT_EQ(write_report_conf(conf.c_str(), dat.c_str(), script.c_str()), 0);
        // For "line\nbreak" this shows that the newline is not written raw, as that would add
        // lines to the count.
        EXPECT_EQ(count_lines(slurp(conf)), 2);

        const ChildResult run = run_child({"gnuplot", conf}, tmp.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, dat + "\n");
        // This file would appear if gnuplot ran the backticks in "`touch injected`". Both the
        // scratch directory and the test's own current directory are checked.
        EXPECT_FALSE(fs::exists(tmp.path() + "/injected"));
        EXPECT_FALSE(fs::exists("injected"));
    }
}

TEST(ReportConf, UnwritableScriptIsLoggedWithTheSystemText)
{
    ScratchDir tmp;
    // The parent is never created, and write_report_conf does not make it, so opening the file
    // fails.
    const std::string conf = tmp.path() + "/missing/tavrin-pwr.conf";
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_report_conf(conf.c_str(), "/d", "/s"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tavrin: Cannot create PowerScan conf script '" + conf +
                  "': No such file or directory\n");
}

namespace {

// The terminal that the desktop asks for, as the real gnuplot takes it: unchanged with
// an X display, wxt on Wayland alone, and at once the status that says why when the
// gnuplot has no such terminal.
TEST(ReportWindow, TheTerminalFitsTheDesktopOrGnuplotEndsAtOnceWithTheReason)
{
    ScratchDir tmp;
    const std::string probe = tmp.file("probe.gp");
    write_file(probe, "set print \"-\"\nprint GPVAL_TERM\n");
    const std::vector<std::string> argv = {"gnuplot", probe};
    struct Case {
        const char* name;
        const char* x;
        const char* wayland;
        const char* terminal;
        // When this is false the arguments must come back untouched and gnuplot is not run, so
        // status and printed are not looked at and printed may be null.
        bool changed;
        int status;
        const char* printed;
    };
    // An X display decides even when Wayland is there too, and an empty DISPLAY counts as none. In
    // the last case nothing is printed, because gnuplot must end before it reaches the probe
    // script.
    const Case cases[] = {
        {"X11", ":0", nullptr, "wxt", false, 0, nullptr},
        {"Wayland with XWayland", ":0", "wayland-0", "wxt", false, 0, nullptr},
        {"Wayland alone", nullptr, "wayland-0", "wxt", true, 0, "wxt\n"},
        {"Wayland alone, an empty DISPLAY", "", "wayland-0", "wxt", true, 0, "wxt\n"},
        {"a gnuplot without the terminal", nullptr, "wayland-0", "nosuchterminal", true,
         kReportNoWindowStatus, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> got = report_window_argv(argv, c.x, c.wayland, c.terminal);
        if (!c.changed) {
            EXPECT_EQ(got, argv);
            continue;
        }
        // Two arguments are added between the program and the script, so they take effect before
        // the script is loaded.
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got.front(), argv.front());
        EXPECT_EQ(got.back(), argv.back());
        const ChildResult run = run_child(got, tmp.path());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.printed);
    }
}

}  // namespace
