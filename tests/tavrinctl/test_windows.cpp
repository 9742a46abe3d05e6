// tavrinctl on Windows: gnuplot.exe started with a command line that gives it back its
// arguments, stopped when it hangs, its failure told; the file checks with the system's
// texts.
#include <gmock/gmock.h>
#include <windows.h>

#include <filesystem>

#include "ctl_fixture.h"
#include "report.h"

using testing::EndsWith;
using testing::HasSubstr;

namespace {

std::string system_text(DWORD code)
{
    char text[256] = "";
    // No insert arguments are passed, so placeholders in the message must be left alone. If the
    // call fails, n is 0 and the text stays empty.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    // System messages end in a line break, which would otherwise land in the middle of the
    // expected error line.
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' '))
        text[--n] = '\0';
    return text;
}

// Keeps the trailing backslash, so a file name can be appended directly.
std::string this_program_dir()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    const std::string exe = path;
    return exe.substr(0, exe.rfind('\\') + 1);
}

// gnuplot.exe is the stand-in, found on the PATH.
class CtlWindowsPlot : public CtlTest {
protected:
    // The folder must exist before the copy, and the copy must be called gnuplot.exe to be found
    // by that name.
    void SetUp() override
    {
        CtlTest::SetUp();
        std::filesystem::create_directory(bin);
        std::filesystem::copy_file(TAVRIN_FAKE_GNUPLOT, bin + "\\gnuplot.exe");
    }

    // Members are initialised in the order declared, so bin and args_file must stay above the
    // variables that use them. The blank in the folder name makes the program's own path need
    // quoting too.
    std::string bin = scratch.path() + "\\gnuplot bin";
    std::string args_file = scratch.path() + "\\args.txt";
    ScopedEnv path{"PATH", bin};
    ScopedEnv args{"TAVRIN_FAKE_ARGS", args_file};
};

TEST_F(CtlWindowsPlot, GnuplotGetsEachArgumentWholeAndDrawsThePlot)
{
    Plug();
    // Blanks, a quote and backslashes: gnuplot's own quoting then has double quotes in
    // it, which the command line must carry too.
    const std::string data = scratch.path() + "\\a b\\scan.dat";
    const std::string png = scratch.path() + "\\Tom's scan.png";
    std::filesystem::create_directory(scratch.path() + "\\a b");
    ScopedEnv out{"TAVRIN_FAKE_PNG", png};
    const CtlResult r = Run({"scan", "--data", data, "--plot", png});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, EndsWith("Plot written to " + png + "\n"));

    // The expected arguments come from the program's own builder, so this test checks that they
    // cross the command line unchanged, not what they say.
    const std::vector<std::string> argv = report_png_argv(
        bin + "\\gnuplot.exe", this_program_dir() + "tavrin-pwr.gp", data, png);
    std::string expected;
    // Starts at 1 because argv[0] is the program itself.
    for (size_t i = 1; i < argv.size(); ++i)
        expected += argv[i] + "\n";
    EXPECT_EQ(slurp(args_file), expected);
}

TEST_F(CtlWindowsPlot, AFailingGnuplotIsToldWithItsMessagesAndTheDataFileKept)
{
    Plug();
    const std::string data = scratch.file("scan.dat");
    const std::string png = scratch.file("scan.png");
    ScopedEnv mode{"TAVRIN_FAKE_MODE", std::string("fail")};
    const CtlResult r = Run({"scan", "--data", data, "--plot", png});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("Data written to " + data + "\n"));
    // The leading line break requires the message to start on a line of its own, after whatever
    // the scan wrote to the error stream before.
    EXPECT_THAT(r.err, EndsWith("\ntavrinctl: gnuplot did not draw " + png +
                                " (exit status 3):\ngnuplot: unknown terminal\n"));
    EXPECT_FALSE(slurp(data).empty());
}

TEST_F(CtlWindowsPlot, AHungGnuplotIsStopped)
{
    Plug();
    // Must be set before Run; it keeps the test short and is the number in the expected message.
    env.plot_limit_s = 1;
    const std::string png = scratch.file("scan.png");
    ScopedEnv mode{"TAVRIN_FAKE_MODE", std::string("hang")};
    const CtlResult r = Run({"scan", "--data", scratch.file("scan.dat"), "--plot", png});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err,
                EndsWith("\ntavrinctl: gnuplot did not draw " + png + " within 1 s and was stopped\n"));
}

TEST_F(CtlTest, ScanChecksItsFilesWithTheSystemsTexts)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    const std::string missing = scratch.path() + "\\no such\\x.dat";
    const std::string read_only = scratch.path() + "\\old.dat";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // becomes read-only.
    std::ofstream(read_only) << "old\n";
    ASSERT_TRUE(SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The first two cases expect the system's text for the error code; a directory gets the fixed
    // text "Is a directory".
    const Case cases[] = {
        {{"scan", "--data", missing},
         "tavrinctl: cannot write the data file '" + missing + "': " +
             system_text(ERROR_PATH_NOT_FOUND) + "\n"},
        {{"scan", "--data", read_only},
         "tavrinctl: cannot write the data file '" + read_only + "': " +
             system_text(ERROR_ACCESS_DENIED) + "\n"},
        {{"scan", "--data", scratch.path()},
         "tavrinctl: cannot write the data file '" + scratch.path() + "': Is a directory\n"},
    };
    for (const Case& c : cases) {
        const CtlResult r = Run(c.args);
        EXPECT_EQ(r.status, 1) << c.args.back();
        EXPECT_EQ(r.err, c.err);
    }
    // Windows does not delete a read-only file, so the attribute has to go before the scratch
    // folder can be cleared.
    SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The files are checked before the scan begins: the transmitter received nothing, and the
    // missing folder was not created.
    EXPECT_TRUE(tx.log().empty());
    EXPECT_FALSE(std::filesystem::exists(scratch.path() + "\\no such"));
}

// Windows file names do not tell upper from lower case.
TEST_F(CtlTest, APlotOverTheDataFileInOtherCaseIsRefused)
{
    Plug();
    const CtlResult r =
        Run({"scan", "--data", scratch.file("scan.dat"), "--plot", scratch.file("SCAN.DAT")});
    // Status 2 marks a refused command line, unlike the 1 that failed files and plots give above.
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("would overwrite the data file"));
}

}  // namespace
