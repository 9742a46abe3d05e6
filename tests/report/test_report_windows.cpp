// The report files on Windows: the application data folder, backslashes between the
// parts, wgnuplot.exe beside the program first, then gnuplot.exe on the PATH.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "report.h"
#include "scratch_dir.h"
#include "slurp.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

// Binary mode stops "\n" from turning into "\r\n". The temporary stream closes at the end of the
// statement, so the file is complete on return.
void write_file(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Paths are compared as text below, so the scratch path must use the same separator as the
// expected results.
std::string backslashed(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// A null module means the program of this process. The buffer starts out empty, so a failed call
// gives an empty string.
std::string this_program()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

}  // namespace

TEST(ReportWindows, FreshAccountGetsFolderScriptAndCommandInTheApplicationDataFolder)
{
    ScratchDir tmp;
    const std::string appdata = backslashed(tmp.path() + "/Roaming data");
    // Only the parent is made here; the "tavrin" folder below it must be created by the setup, as
    // the log line about it shows.
    fs::create_directories(appdata);
    const std::string tools = backslashed(tmp.path() + "/gnuplot 5/bin");
    fs::create_directories(tools);
    // The search needs only a file of this name: the stub is never started.
    write_file(tools + "\\gnuplot.exe", "MZ");
    // The trailing backslash must not be doubled: the expected user folder has a single one before
    // "tavrin".
    ScopedEnv data_home("APPDATA", appdata + "\\");
    // The relative entry is passed over. The second is in quotes, as Windows allows in PATH, and
    // they must be taken off before the file name is added.
    ScopedEnv path("PATH", "relative;\"" + tools + "\";C:\\nothing-here");

    const std::string user = appdata + "\\tavrin";
    const std::string exe = this_program();
    // Adding 1 keeps the last backslash, so "C:\\t\\x.exe" gives "C:\\t\\" and a file name can
    // follow directly.
    const std::string prog = exe.substr(0, exe.rfind('\\') + 1);
    const std::string dat = user + "\\tavrin-pwr.dat";
    const std::string conf = user + "\\tavrin-pwr.conf";
    const std::string script = prog + "tavrin-pwr.gp";
    const std::string gnuplot = tools + "\\gnuplot.exe";
    const std::string cmd = "\"" + gnuplot + "\" \"" + conf + "\"";
    // The log is compared as a whole, so the order of the steps counts as well as their wording.
    const std::string expected_log = "tavrin: PowerScan user directory: '" + user + "'\n" +
                                     "tavrin: PowerScan user directory successfully created\n" +
                                     "tavrin: Program file: '" + exe + "'\n" +
                                     "tavrin: Program directory: '" + prog + "'\n" +
                                     "tavrin: PowerScan data file: '" + dat + "'\n" +
                                     "tavrin: PowerScan conf file: '" + conf + "'\n" +
                                     "tavrin: Resources directory: '" + prog + "'\n" +
                                     "tavrin: PowerScan script file: '" + script + "'\n" +
                                     "tavrin: PowerScan plot command: '" + cmd + "'\n";

    testing::internal::CaptureStderr();
    const int result = setup_report_conf();
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(log, expected_log);
    EXPECT_TRUE(fs::is_directory(user));
    // Single quotes keep gnuplot from reading the backslashes as escapes.
    EXPECT_EQ(slurp(conf), "dat='" + dat + "'\r\nload '" + script + "'\r\n");
    EXPECT_EQ(report_dat, dat);
    EXPECT_EQ(report_cmd, cmd);
    EXPECT_EQ(report_argv, (std::vector<std::string>{gnuplot, conf}));
}

TEST(ReportWindows, WgnuplotBesideTheProgramComesFirstThenGnuplotOnThePath)
{
    ScratchDir tmp;
    const std::string t = backslashed(tmp.path());
    // "\\is-dir\\gnuplot.exe" is a folder with the name of the program, which the search must not
    // accept.
    for (const char* dir : {"\\prog-w\\", "\\prog-g\\", "\\prog-none\\", "\\is-dir\\gnuplot.exe",
                            "\\good\\", "\\later\\"})
        fs::create_directories(t + dir);
    write_file(t + "\\prog-w\\wgnuplot.exe", "MZ");
    write_file(t + "\\prog-w\\gnuplot.exe", "MZ");
    write_file(t + "\\prog-g\\gnuplot.exe", "MZ");
    write_file(t + "\\prog-none\\wgnuplot", "no .exe: not a program");
    write_file(t + "\\good\\gnuplot.exe", "MZ");
    write_file(t + "\\later\\gnuplot.exe", "MZ");
    // Two empty entries and the folder named gnuplot.exe come before the first real hit. The
    // backslash that ends the "good" entry must not appear twice in the result.
    const std::string path = ";;" + t + "\\is-dir;" + t + "\\good\\;" + t + "\\later";

    struct Case {
        std::string program_dir;
        std::optional<std::string> path_env;
        std::string expected;
    };
    const Case cases[] = {
        {t + "\\prog-w\\", path, t + "\\prog-w\\wgnuplot.exe"},
        {t + "\\prog-g\\", path, t + "\\prog-g\\gnuplot.exe"},
        {t + "\\prog-none\\", path, t + "\\good\\gnuplot.exe"},
        {t + "\\prog-none\\", t + "\\is-dir", "gnuplot"},
        {t + "\\prog-none\\", std::nullopt, "gnuplot"},
        // Relative entries lead to whatever lies below the current folder.
        {t + "\\prog-none\\", std::string("good;.\\later"), "gnuplot"},
    };
    // From here "good" and ".\\later" in the last case lead to real files, so getting the bare
    // "gnuplot" proves that relative entries are skipped. The folder is changed back before the
    // clean-up, since Windows does not remove the current folder of a process.
    const fs::path saved_cwd = fs::current_path();
    fs::current_path(t);
    for (const Case& c : cases) {
        const char* env = c.path_env ? c.path_env->c_str() : nullptr;
        EXPECT_EQ(report_find_gnuplot(c.program_dir, env), c.expected)
            << c.program_dir << " with PATH " << c.path_env.value_or("(unset)");
    }
    fs::current_path(saved_cwd);
}

TEST(ReportWindows, PathsSplitAndGrowWithBackslashes)
{
    ScratchDir tmp;
    const std::string t = backslashed(tmp.path());
    EXPECT_EQ(report_directory_of("C:\\Users\\me\\scan.dat"), "C:\\Users\\me\\");
    // The cut comes after the last separator of either kind, and the separators before it stay as
    // they are.
    EXPECT_EQ(report_directory_of("D:/mixed\\dir/scan.dat"), "D:/mixed\\dir/");
    // A bare file name gives the current folder in a form that another name can be appended to.
    EXPECT_EQ(report_directory_of("scan.dat"), ".\\");

    const std::string deep = t + "\\a b\\c\\tavrin";
    // The folder does not exist yet, and an empty text says that nothing stands against it. The
    // next call then has to make all three missing levels.
    EXPECT_EQ(report_directory_problem(deep), "");
    EXPECT_TRUE(report_make_directories(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(report_make_directories(deep)) << "a folder that is there already";

    // A plain file cannot have a folder below it, so creation must fail and the problem must be
    // given as text.
    write_file(t + "\\file", "");
    EXPECT_FALSE(report_make_directories(t + "\\file\\below"));
    EXPECT_NE(report_directory_problem(t + "\\file\\below"), "");

    for (const char* dir : {"\\build\\bin\\", "\\prefix\\bin\\", "\\prefix\\share\\tavrin\\"})
        fs::create_directories(t + dir);
    write_file(t + "\\build\\bin\\tavrin-pwr.gp", "");
    write_file(t + "\\prefix\\share\\tavrin\\tavrin-pwr.gp", "");
    EXPECT_EQ(report_resources_dir(t + "\\build\\bin\\"), t + "\\build\\bin\\");
    // The script is missing beside the program, so the share folder next to "bin" is used, again
    // without ".." in its name.
    EXPECT_EQ(report_resources_dir(t + "\\prefix\\bin\\"), t + "\\prefix\\share\\tavrin\\");
}

TEST(ReportWindows, ApplicationDataFolderComesFromTheShellWithoutAppdata)
{
    ScopedEnv data_home("APPDATA", std::nullopt);
    const std::string dir = report_user_dir();
    // The real folder differs from one account to the next, so only its form is checked: longer
    // than a folder at the root of a drive, ending in "\\tavrin", and free of forward slashes.
    EXPECT_GT(dir.size(), std::string("C:\\tavrin").size()) << dir;
    EXPECT_EQ(dir.substr(dir.size() - 7), "\\tavrin");
    EXPECT_EQ(dir.find('/'), std::string::npos) << dir;
}
