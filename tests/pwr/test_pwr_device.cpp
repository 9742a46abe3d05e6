// The power scan against the emulated transmitter: start, progress, the readout of the
// levels, the data file, malformed or failing result chunks, and the plot that gnuplot
// draws from an emulated scan.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "library_fixture.h"
#include "report.h"
#include "scratch_dir.h"
#include "slurp.h"
#include "tavrin.h"
#include "tavrin_pwr_internal.h"
#include "text_lines.h"
#include "write_file.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using tavrin_emu::ReportRecord;
using tavrin_emu::TransmitterConfig;
using tavrin_emu::TransmitterModel;

// The emulated scan spends 25 ms on each of the 206 channels; the extra 100 ms make sure that it
// is over.
constexpr uint64_t kWholeScanMs = 206 * 25 + 100;

// Runs of blanks count as one separator, so no column is ever empty and the number of columns
// tells which markers a line carries.
std::vector<std::string> columns_of(const std::string& line)
{
    std::vector<std::string> cols;
    std::istringstream in(line);
    for (std::string col; in >> col;)
        cols.push_back(col);
    return cols;
}

// Every level is 50, well below 255, so a readout of these chunks that returns -1 was refused and
// did not merely lack a usable channel. The loop stays inside the 63 bytes even when the length
// byte claims 200.
Bytes result_chunk(int first, int length)
{
    Bytes report(63, 0);
    report[0] = 7;
    report[1] = static_cast<uint8_t>(first);
    report[2] = static_cast<uint8_t>(length);
    for (int k = 0; k < length && 3 + k < 63; ++k)
        report[3 + k] = 50;
    return report;
}

class PowerScan : public LibraryTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first. The path is only composed here: the file does not
        // exist until a test or a readout creates it, and several tests rely on that.
        LibraryTest::SetUp();
        dat = scratch.path() + "/tavrin-pwr.dat";
    }

    // Starts a scan and lets the emulated transmitter finish it.
    void run_scan()
    {
        // A failed ASSERT leaves only this helper, not the calling test, which then carries on.
        // The wait is on the emulated clock and takes no real time.
        ASSERT_EQ(tavrin_start_power_scan(), 0) << tavrin_get_err();
        clock.advance(kWholeScanMs);
    }

    static int reads_of(const TransmitterModel& tx, uint8_t id)
    {
        int n = 0;
        // Counts attempts, not successes, because the record's ok flag is not looked at. The kind
        // is tested first, so only Get records have their first byte compared.
        for (const ReportRecord& r : tx.log())
            n += r.kind == ReportRecord::Get && r.bytes.at(0) == id;
        return n;
    }

    ScratchDir scratch;
    std::string dat;
};

TEST_F(PowerScan, FullScanOfTheDefaultSpectrumFindsItsQuietestChannel)
{
    // 60 levels fill a report and need 4 reads, the last with 26 levels; 13 levels need 16 reads,
    // the last with 11. The results must not depend on the chunk size.
    for (int chunk_levels : {60, 13}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk_levels));
        TransmitterConfig config = kSane;
        config.result_chunk_levels = chunk_levels;
        // The transmitter of the previous round has to go before the next one is opened with its
        // own chunk size.
        bus.unplug_all();
        TransmitterModel& tx = Open(config);

        ASSERT_EQ(tavrin_start_power_scan(), 0);
        EXPECT_EQ(tx.sent(5), (std::vector<Bytes>{{5, 0}}));
        EXPECT_FLOAT_EQ(tavrin_get_power_scan_progress(), 87.5f);
        // After 100 steps of 25 ms the scan stands at channel 100, which is 97.5 MHz. Once it is
        // over, progress reads 0.
        clock.advance(100 * 25);
        EXPECT_FLOAT_EQ(tavrin_get_power_scan_progress(), 97.5f);
        clock.advance(kWholeScanMs);
        EXPECT_EQ(tavrin_get_power_scan_progress(), 0.0f);

        // Drops the exchanges of the start and the progress queries, so the count below covers the
        // readout alone.
        tx.clear_log();
        EXPECT_FLOAT_EQ(tavrin_get_power_scan_result(dat.c_str()),
                        chan2freq(tavrin_emu::kDefaultQuietestChannel));
        // The last chunk completes the 206 levels; no empty chunk is waited for.
        EXPECT_EQ(reads_of(tx, 7), (206 + chunk_levels - 1) / chunk_levels);

        const std::vector<std::string> lines = lines_of(slurp(dat));
        ASSERT_EQ(lines.size(), 206u);
        const tavrin_emu::Spectrum spectrum = tavrin_emu::default_spectrum();
        int band_markers = 0;
        for (int chan = 0; chan < 206; ++chan) {
            const std::vector<std::string> cols = columns_of(lines[chan]);
            ASSERT_GE(cols.size(), 3u) << lines[chan];
            char freq[16];
            std::snprintf(freq, sizeof freq, "%.2f", 87.5 + chan * 0.1);
            EXPECT_EQ(cols[0], freq);
            EXPECT_EQ(cols[1], std::to_string(spectrum[chan])) << "channel " << chan;
            // A fourth column marks the quietest channel of a band and a fifth the best of all, so
            // five lines in total have four columns or more.
            band_markers += cols.size() >= 4;
        }
        EXPECT_EQ(lines.front().substr(0, 6), "87.50 ");
        EXPECT_EQ(lines.back().substr(0, 7), "108.00 ");
        // Channel 205 is saved like the others but lies outside the five bands, so its line can
        // carry no marker.
        EXPECT_EQ(columns_of(lines.back()).size(), 3u);
        EXPECT_EQ(band_markers, 5);
        const std::string best_line = lines[tavrin_emu::kDefaultQuietestChannel];
        EXPECT_EQ(best_line.substr(best_line.size() - 4), " 1 1") << best_line;
    }
}

TEST_F(PowerScan, WorkedExampleGoesToTheLowerOfTwoEquallyQuietChannels)
{
    TransmitterConfig config = kSane;
    config.spectrum.fill(60);
    // Two separate dips of equal level: a single channel at 30 and a pair at 100 and 101.
    // Smoothing decides for the pair, and the lower channel of the pair is taken.
    config.spectrum[30] = config.spectrum[100] = config.spectrum[101] = 20;
    Open(config);

    // Without a path only the frequency comes back.
    run_scan();
    EXPECT_FLOAT_EQ(tavrin_get_power_scan_result(nullptr), 97.5f);
    EXPECT_TRUE(fs::is_empty(scratch.path()));

    run_scan();
    EXPECT_FLOAT_EQ(tavrin_get_power_scan_result(dat.c_str()), 97.5f);
    const std::vector<std::string> lines = lines_of(slurp(dat));
    ASSERT_EQ(lines.size(), 206u);
    // Columns are frequency, level, smoothed level and markers. Channel 29 has one quiet
    // neighbour: (2*20 + 10*60) / 12 = 53.
    EXPECT_EQ(lines[29], "90.40 60 53");
    EXPECT_EQ(lines[30], "90.50 20 40 1");
    // Bands without a dip are level at 60 throughout, so the first channel of each gets the
    // marker: 41, 123 and 164.
    EXPECT_EQ(lines[41], "91.60 60 60 1");
    EXPECT_EQ(lines[100], "97.50 20 33 1 1");
    EXPECT_EQ(lines[101], "97.60 20 33");
    EXPECT_EQ(lines[123], "99.80 60 60 1");
    EXPECT_EQ(lines[164], "103.90 60 60 1");
    EXPECT_EQ(lines[205], "108.00 60 60");
}

// Report 7 is the device's word: a chunk that does not follow on, or that claims more
// than fits, ends the readout at once, and nothing is written from it.
TEST_F(PowerScan, MalformedResultChunksEndTheReadout)
{
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        std::string error;
    };
    // Only the last chunk of each case is bad. The message reports that chunk's own header and the
    // count before it, which shows that the good chunks were taken in and the bad one was not.
    const Case cases[] = {
        {"a gap",
         {result_chunk(0, 60), result_chunk(61, 60)},
         "first channel 61, 60 levels, 60 levels received before\n"},
        {"the first chunk again",
         {result_chunk(0, 60), result_chunk(0, 60)},
         "first channel 0, 60 levels, 60 levels received before\n"},
        {"levels past channel 205",
         {result_chunk(0, 60), result_chunk(60, 60), result_chunk(120, 60), result_chunk(180, 30)},
         "first channel 180, 30 levels, 180 levels received before\n"},
        {"more levels than a report holds",
         {result_chunk(0, 200)},
         "first channel 0, 200 levels, 0 levels received before\n"},
    };
    TransmitterModel& tx = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tx.clear_log();
        // The scripted chunks take the place of the emulator's own, so no scan has to be run
        // first.
        tx.script_result_chunks(c.chunks);
        EXPECT_EQ(tavrin_get_power_scan_result(dat.c_str()), -1.0f);
        EXPECT_EQ(tavrin_get_err(),
                  "Power Scan result chunk outside the format: " + c.error);
        // One read per scripted chunk proves that the readout neither retries a malformed chunk
        // nor asks for another after it.
        EXPECT_EQ(reads_of(tx, 7), static_cast<int>(c.chunks.size()));
        EXPECT_FALSE(fs::exists(dat));
    }
}

TEST_F(PowerScan, NoUsableChannelGivesMinusOneAndStillSavesTheLevels)
{
    TransmitterConfig all_busy = kSane;
    all_busy.spectrum.fill(255);
    TransmitterModel& tx = Open(all_busy);

    // A level of 255 everywhere leaves no candidate in any band. The result is -1, yet all 206
    // lines are written, each without markers.
    run_scan();
    EXPECT_EQ(tavrin_get_power_scan_result(dat.c_str()), -1.0f);
    EXPECT_STREQ(tavrin_get_err(), "Power Scan found no usable channel: no level below 255\n");
    const std::vector<std::string> lines = lines_of(slurp(dat));
    ASSERT_EQ(lines.size(), 206u);
    for (const std::string& line : lines)
        EXPECT_EQ(columns_of(line).size(), 3u) << line;

    // A first chunk of length 0: no levels at all, and an empty file.
    tavrin_set_err("%s", "");
    tx.script_result_chunks({result_chunk(0, 0)});
    EXPECT_EQ(tavrin_get_power_scan_result(dat.c_str()), -1.0f);
    EXPECT_STREQ(tavrin_get_err(), "Power Scan found no usable channel: no level below 255\n");
    EXPECT_TRUE(fs::exists(dat));
    // The file from the first readout held 206 lines; it has been replaced by an empty one, not
    // left as it was.
    EXPECT_EQ(slurp(dat), "");
}

TEST_F(PowerScan, UnwritableDataFileStillGivesTheBestChannel)
{
    Open();
    run_scan();
    const std::string nowhere = scratch.path() + "/no such directory/tavrin-pwr.dat";
    // Saving is secondary to the search: the frequency is returned as usual, and only the error
    // text tells that no file was written. A caller that cares about the file has to look at that
    // text.
    EXPECT_FLOAT_EQ(tavrin_get_power_scan_result(nowhere.c_str()),
                    chan2freq(tavrin_emu::kDefaultQuietestChannel));
    EXPECT_STREQ(tavrin_get_err(), "Cannot create Power Scan plot file: No such file or directory\n");
}

// Two scans may share the data file while a plot reads it: the old file stays whole
// until the new one, complete, takes its place.
TEST_F(PowerScan, DataFileIsReplacedWholeNeverRewrittenInPlace)
{
    Open();
    write_file(dat, "old\n");
    fs::permissions(dat, fs::perms(0640));
    // Opened before the scan but read only after it. The open stream stays with the old file when
    // another takes over its name; had the file been truncated and rewritten, the stream would
    // deliver the new lines.
    std::ifstream reader(dat);  // a plot that opened the old file
    run_scan();

    ASSERT_GT(tavrin_get_power_scan_result(dat.c_str()), 0.0f) << tavrin_get_err();
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old\n");
    EXPECT_EQ(lines_of(slurp(dat)).size(), 206u);
    // The new file takes over the mode of the one it replaces, here 0640, rather than the default
    // of a fresh file.
    EXPECT_EQ(fs::status(dat).permissions(), fs::perms(0640));
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1)
        << "a temporary file was left beside the data file";
}

TEST_F(PowerScan, AWriteThatFailsLeavesTheOldDataFile)
{
    Open();
    write_file(dat, "old\n");
    run_scan();

    // The file size limit makes the write fail half-way, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // 206 lines need more than 2000 bytes, so 1000 are passed in the middle of the data. Only the
    // soft limit is lowered, since an unprivileged process could not raise the hard one again.
    small.rlim_cur = 1000;
    // By default SIGXFSZ kills the process. Ignored, it lets the write fail with "File too large"
    // instead. It must be ignored before the limit takes effect and restored only after the limit
    // is lifted.
    void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so just this one call runs under it and the checks
    // wait until it has been lifted.
    const float best = tavrin_get_power_scan_result(dat.c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);

    EXPECT_FLOAT_EQ(best, chan2freq(tavrin_emu::kDefaultQuietestChannel));
    EXPECT_STREQ(tavrin_get_err(), "Cannot create Power Scan plot file: File too large\n");
    EXPECT_EQ(slurp(dat), "old\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1)
        << "the temporary file was left behind";
}

// A FIFO is written into, not replaced by a file.
TEST_F(PowerScan, DataFileThroughAFifoIsWrittenInPlace)
{
    Open();
    const std::string fifo = scratch.path() + "/scan.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing blocks until someone opens it for reading, so the reader needs a
    // thread of its own and must be started before the readout.
    std::thread reader([&] { received = slurp(fifo); });
    run_scan();
    const float best = tavrin_get_power_scan_result(fifo.c_str());
    // The reader reaches the end of the data only once the writer has closed the FIFO. The string
    // may not be touched before the join, as the thread writes to it.
    reader.join();

    EXPECT_FLOAT_EQ(best, chan2freq(tavrin_emu::kDefaultQuietestChannel)) << tavrin_get_err();
    EXPECT_EQ(lines_of(received).size(), 206u);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(PowerScan, FailedExchangesLeaveTheTransportError)
{
    TransmitterModel& tx = Open();

    // An exchange is tried three times, so three failures use up all attempts and then let the
    // next call through; the scan started below relies on that.
    tx.fail_set(5, 3);
    EXPECT_EQ(tavrin_start_power_scan(), -1);
    EXPECT_STREQ(tavrin_get_err(), "USB SetFeatureReport failed: Broken pipe (error 32)\n");
    EXPECT_FALSE(tx.scanning());

    run_scan();
    tx.fail_get(6, 3);
    // A failed query returns 0, the same value as a finished scan. Only the error text tells the
    // two apart.
    EXPECT_EQ(tavrin_get_power_scan_progress(), 0.0f);
    EXPECT_STREQ(tavrin_get_err(), "USB GetFeatureReport failed: Broken pipe (error 32)\n");

    // The second result chunk cannot be read: no file, and -1.
    int chunks_read = 0;
    // Arms the failure from inside the readout: after the first good read of report 7, the three
    // attempts at the second chunk fail. Failed reads are not counted because ok is tested first.
    bus.after_exchange = [&](int, const ReportRecord& r) {
        if (r.ok && r.bytes.at(0) == 7 && ++chunks_read == 1)
            tx.fail_get(7, 3);
    };
    // The progress query above left the same message, which would satisfy the check below without
    // a new error.
    tavrin_set_err("%s", "");
    EXPECT_EQ(tavrin_get_power_scan_result(dat.c_str()), -1.0f);
    EXPECT_STREQ(tavrin_get_err(), "USB GetFeatureReport failed: Broken pipe (error 32)\n");
    EXPECT_FALSE(fs::exists(dat));
}

// The real gnuplot draws the plot script on a scan read from the emulated transmitter,
// through the configuration script, from a directory whose name needs quoting.
TEST_F(PowerScan, GnuplotDrawsTheScanIntoAPng)
{
    // The name holds a blank, single quotes and an accented letter in UTF-8, so paths put unquoted
    // or badly quoted into the configuration script would break it.
    const std::string dir = scratch.path() + "/scan 'results' \xc3\xa9";
    fs::create_directories(dir);
    const std::string data = dir + "/tavrin-pwr.dat";
    const std::string conf = dir + "/tavrin-pwr.conf";
    const std::string script =
        report_resources_dir(fs::canonical("/proc/self/exe").parent_path().string() + "/") +
        "tavrin-pwr.gp";
    ASSERT_TRUE(fs::exists(script)) << script;
    ASSERT_EQ(write_report_conf(conf.c_str(), data.c_str(), script.c_str()), 0);

    Open();
    struct Case {
        const char* what;
        bool scanned;
    };
    // The order matters: the first round needs the data file to be absent, and the second one
    // creates it.
    for (const Case& c : {Case{"before any scan", false}, Case{"after a scan", true}}) {
        SCOPED_TRACE(c.what);
        if (c.scanned) {
            run_scan();
            ASSERT_GT(tavrin_get_power_scan_result(data.c_str()), 0.0f) << tavrin_get_err();
        }
        const std::string png = scratch.path() + "/plot.png";
        // Without this, the picture of the first round could pass for that of the second.
        fs::remove(png);
        // gnuplot works through its arguments in order, so the terminal and the output file are
        // set before the configuration script draws.
        const ChildResult run = run_child(
            {"gnuplot", "-e", "set terminal png size 1000,600; set output '" + png + "'", conf},
            scratch.path());
        // Even without data gnuplot must end with status 0 and leave a picture; the absent file
        // shows up only as a warning on standard error.
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.scanned)
            EXPECT_EQ(run.err, "");
        else
            EXPECT_NE(run.err.find("Cannot find or open file"), std::string::npos) << run.err;
        const std::string image = slurp(png);
        ASSERT_GT(image.size(), 8u);
        // The eight bytes that open every PNG file.
        EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
        // Set this to keep the picture, for instance for the documentation.
        if (const char* keep = std::getenv("TAVRIN_KEEP_PLOT"); keep && c.scanned)
            fs::copy_file(png, keep, fs::copy_options::overwrite_existing);
    }
}

}  // namespace
