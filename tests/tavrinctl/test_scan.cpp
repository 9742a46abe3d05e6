// tavrinctl scan against the emulated transmitter: progress, the data file, the
// recommendation and --tune, the plot, and the ways a scan can go wrong. The emulated
// transmitter measures a channel every 25 ms of the test's clock, and tavrinctl polls
// once a second, so a whole scan is six polls.
#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <streambuf>

#include "ctl_fixture.h"
#include "text_lines.h"

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

const char kProgressLines[] =
    "Power scan: 91.50 MHz (19%)\n"
    "Power scan: 95.50 MHz (39%)\n"
    "Power scan: 99.50 MHz (58%)\n"
    "Power scan: 103.50 MHz (78%)\n"
    "Power scan: 107.50 MHz (97%)\n"
    "Power scan: done\n";

TEST_F(CtlTest, ScanRecommendsTheQuietestChannelAndWritesTheDataFile)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    const std::string data = scratch.file("scan.dat");

    const CtlResult r = Run({"scan", "--data", data});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Recommended frequency: 102.80 MHz\nData written to " + data + "\n");
    EXPECT_EQ(r.err, kProgressLines);
    EXPECT_EQ(SetIds(tx), std::vector<int>{5});

    const std::vector<std::string> lines = lines_of(slurp(data));
    ASSERT_EQ(lines.size(), 206u);
    EXPECT_THAT(lines[0], StartsWith("87.50 "));
    EXPECT_THAT(lines[tavrin_emu::kDefaultQuietestChannel], StartsWith("102.80 "));
    EXPECT_THAT(lines[tavrin_emu::kDefaultQuietestChannel], EndsWith(" 1 1"));
}

TEST_F(CtlTest, ScanWithTuneTunesToTheRecommendation)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    const CtlResult r = Run({"scan", "--tune", "--data", scratch.file("scan.dat")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, EndsWith("Frequency set to 102.80 MHz\n"));
    EXPECT_EQ(SetIds(tx), (std::vector<int>{5, 1}));
    EXPECT_EQ(tx.sent(1), (std::vector<std::vector<uint8_t>>{{1, 0x28, 0x28}}));
    EXPECT_EQ(tx.freq(), 10280);
}

TEST_F(CtlTest, ScanWritesTheWindowsDataFileByDefault)
{
    Plug();
    const std::string data =
        (std::filesystem::path(scratch.path()) / "tavrin" / "tavrin-pwr.dat").string();
    const CtlResult r = Run({"scan"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Data written to " + data + "\n"));
    EXPECT_EQ(lines_of(slurp(data)).size(), 206u);
}

TEST_F(CtlTest, ScanProgressOnATerminalIsOneBarDrawnOver)
{
    Plug();
    env.progress_on_terminal = true;
    const CtlResult r = Run({"scan", "--data", scratch.file("scan.dat")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, StartsWith("\rPower scan [#####.........................]  91.50 MHz  19%"
                                  "\rPower scan [###########...................]  95.50 MHz  39%"));
    EXPECT_THAT(r.err, EndsWith("\rPower scan [##############################] done          \n"));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

TEST_F(CtlTest, UnplugDuringScanIsReportedAndNothingIsWritten)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    int progress_reads = 0;
    bus.after_exchange = [&](int n, const tavrin_emu::ReportRecord& record) {
        if (record.kind == tavrin_emu::ReportRecord::Get && record.bytes[0] == 6 &&
            ++progress_reads == 2)
            bus.unplug(n);
    };
    const std::string data = scratch.file("scan.dat");

    const CtlResult r = Run({"scan", "--tune", "--data", data});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Power scan: 91.50 MHz (19%)\n"
              "Power scan: 95.50 MHz (39%)\n"
              "tavrinctl: the transmitter was disconnected during the power scan: "
              "USB GetFeatureReport failed: No such device (error 19)\n");
    EXPECT_FALSE(std::filesystem::exists(data));
    EXPECT_TRUE(tx.sent(1).empty());
}

TEST_F(CtlTest, AFailedProgressReadEndsTheScanWithoutReadingAResult)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    tx.fail_get(6);
    const std::string data = scratch.file("scan.dat");

    const CtlResult r = Run({"scan", "--data", data});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavrinctl: cannot read the power scan progress: USB GetFeatureReport failed: Broken pipe (error 32)\n");
    for (const auto& record : tx.log())
        EXPECT_NE(record.bytes[0], 7) << "a result chunk was read";
    EXPECT_FALSE(std::filesystem::exists(data));
}

TEST_F(CtlTest, AScanThatNeverEndsIsGivenUp)
{
    tavrin_emu::TransmitterConfig config = Idle();
    config.scan_ms_per_channel = 3600 * 1000;
    Plug(config);
    const CtlResult r = Run({"scan", "--data", scratch.file("scan.dat")});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, EndsWith("\ntavrinctl: the power scan did not end within 5 minutes\n"));
}

TEST_F(CtlTest, AScanWithNoUsableChannelRecommendsNothingAndDoesNotTune)
{
    tavrin_emu::TransmitterConfig config = Idle();
    config.spectrum.fill(255);
    tavrin_emu::TransmitterModel& tx = Plug(config);

    const CtlResult r = Run({"scan", "--tune", "--data", scratch.file("scan.dat")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, EndsWith("tavrinctl: the power scan gave no result: "
                                "Power Scan found no usable channel: no level below 255\n"));
    EXPECT_TRUE(tx.sent(1).empty());
}

// Ctrl-C or SIGTERM: the transmitter cannot be told to stop, so the command says that
// it goes on, and writes nothing of a scan it did not see to its end.
TEST_F(CtlTest, AScanStoppedByASignalIsLeftToTheTransmitter)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    int progress_reads = 0;
    bus.after_exchange = [&](int, const tavrin_emu::ReportRecord& record) {
        if (record.kind == tavrin_emu::ReportRecord::Get && record.bytes[0] == 6)
            ++progress_reads;
    };
    env.stop_requested = [&] { return progress_reads == 2; };
    const std::string data = scratch.file("scan.dat");

    const CtlResult r = Run({"scan", "--tune", "--data", data});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Power scan: 91.50 MHz (19%)\n"
              "Power scan: 95.50 MHz (39%)\n"
              "tavrinctl: stopped; the power scan is left to the transmitter, which finishes it, "
              "and no data was written\n");
    EXPECT_FALSE(std::filesystem::exists(data));
    EXPECT_EQ(SetIds(tx), std::vector<int>{5});
    for (const auto& record : tx.log())
        EXPECT_NE(record.bytes[0], 7) << "a result chunk was read";
}

// A stream whose every write fails as a pipe without a reader does.
class BrokenPipeBuffer : public std::streambuf {
protected:
    int_type overflow(int_type) override
    {
        errno = EPIPE;
        return traits_type::eof();
    }
    std::streamsize xsputn(const char*, std::streamsize) override
    {
        errno = EPIPE;
        return 0;
    }
};

// Results that could not be told end the command: the transmitter is not tuned to a
// frequency nobody read, and the failure is told with its reason.
TEST_F(CtlTest, ScanWhoseResultsCannotBeWrittenDoesNotTune)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    std::vector<std::string> args = {"tavrinctl", "scan", "--tune", "--data",
                                     scratch.file("scan.dat")};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    BrokenPipeBuffer broken;
    std::ostream out(&broken);
    std::istringstream in;
    std::ostringstream err;
    const int status =
        tavrinctl::tavrinctl_main(static_cast<int>(argv.size()), argv.data(), in, out, err, env);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(err.str(), EndsWith("Power scan: done\ntavrinctl: write error: " +
                                    std::string(std::strerror(EPIPE)) + "\n"));
    EXPECT_EQ(SetIds(tx), std::vector<int>{5});
    EXPECT_EQ(tx.freq(), 10000);
}

TEST_F(CtlTest, ScanRefusesAPlotOverTheDataFile)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    const std::string data = scratch.file("scan.dat");
    std::filesystem::create_directory(scratch.file("sub"));
    std::filesystem::create_directories(scratch.path() + "/tavrin");
    const std::string window_data = scratch.path() + "/tavrin/tavrin-pwr.dat";
    const std::vector<std::string> cases[] = {
        {"scan", "--data", data, "--plot", data},
        {"scan", "--data", data, "--plot", scratch.file("sub/../scan.dat")},
        {"scan", "--plot", window_data},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        const CtlResult r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tavrinctl: the plot '" + args.back() + "' would overwrite the data "
                         "file; give --plot another file\nTry 'tavrinctl scan --help' for more "
                         "information.\n");
    }
    EXPECT_TRUE(tx.log().empty());
    EXPECT_FALSE(std::filesystem::exists(data));
}

}  // namespace
