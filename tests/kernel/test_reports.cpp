// Every kind of report crossing the kernel both ways: the exact bytes the transmitter
// receives, the records filled from what it answers in both report-3 layouts, an RDS
// text, and a whole power scan read out.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "kernel_fixture.h"

namespace kernel_tests {
namespace {

// Runs the access library's commands against a modelled transmitter on the bus the test parameter
// picks, and checks both the values the library returns and the reports the model logged. A test
// plugs a transmitter from a TransmitterConfig, opens it, issues commands, then reads the log or
// the model's state. The library calls take no handle, so the open device and the remembered
// firmware flag are shared by the whole process. A test that plugs a second transmitter must
// therefore close, unplug and reset first.
class Reports : public KernelTest {
protected:
    // Plugs one transmitter and opens it; the log then holds only what the test sends.
    int plug_and_open(const TransmitterConfig& config = quick_config()) {
        int n = plug(config);
        EXPECT_GE(n, 0);
        EXPECT_EQ(tavrin_open(0), 0) << tavrin_get_err();
        clear_log(n);
        return n;
    }
};

struct SentCase {
    const char* what;
    std::function<bool()> command;  // true when the library reports success
    // The whole report as logged, with the report number as its first byte.
    Bytes expected;
};

TEST_P(Reports, CommandsArriveByteForByte) {
    // Frequencies travel as hundredths of a MHz, high byte first: 87.60 is 8760, or 0x22 0x38. A
    // request below the band returns the 80.0 asked for, yet 0x22 0x2E, or 87.50, is what arrives.
    // Each preset has its own byte pair in report 2, and the other pair stays zero. Power 200
    // arrives as 0x78, which is 120.
    const SentCase cases[] = {
        {"frequency 87.60", [] { return tavrin_set_frequency(87.6f) == 87.6f; }, {1, 0x22, 0x38}},
        {"frequency 108.00", [] { return tavrin_set_frequency(108.0f) == 108.0f; }, {1, 0x2A, 0x30}},
        {"frequency below the band",
         [] { return tavrin_set_frequency(80.0f) == 80.0f; }, {1, 0x22, 0x2E}},
        {"preset 0", [] { return tavrin_set_preset(0, 100.0f) == 100.0f; },
         {2, 0x27, 0x10, 0x00, 0x00}},
        {"preset 1", [] { return tavrin_set_preset(1, 100.0f) == 100.0f; },
         {2, 0x00, 0x00, 0x27, 0x10}},
        {"power above the limit", [] { return tavrin_set_power(200) == 0; }, {8, 0x78}},
        {"power off", [] { return tavrin_set_power(0) == 0; }, {8, 0x00}},
        {"leds", [] { return tavrin_set_leds(0xA5) == 0; }, {9, 0xA5}},
    };
    int n = plug_and_open();
    for (const SentCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the count of one below would include the reports of earlier cases.
        clear_log(n);
        EXPECT_TRUE(c.command()) << tavrin_get_err();
        std::vector<ReportRecord> crossed = log(n);
        // Fatal, because the checks below index the first record.
        ASSERT_EQ(crossed.size(), 1u);
        EXPECT_EQ(crossed[0].kind, ReportRecord::Set);
        EXPECT_TRUE(crossed[0].ok);
        EXPECT_EQ(crossed[0].bytes, c.expected);
    }
}

TEST_P(Reports, InformationAndVersionsAreReadFromTheAnswers) {
    TransmitterConfig c = quick_config();
    c.freq = 9550;
    c.power = 100;
    c.preset[0] = 8800;
    c.preset[1] = 10790;
    c.freq_sel = 3;
    // Sixteen different values, so that a swapped or shifted byte shows in the comparison.
    c.versions = {1, 2, 3, '4', '5', 0x66, 0x77, '8', '9', 10, 11, 12, 13, 14, 15, 16};
    int n = plug_and_open(c);

    tavrin_info info{};
    ASSERT_EQ(tavrin_get_info(&info), 0) << tavrin_get_err();
    EXPECT_EQ(info.freq, 9550);
    EXPECT_EQ(info.power, 100);
    EXPECT_EQ(info.busy, 0);
    EXPECT_EQ(info.preset[0], 8800);
    EXPECT_EQ(info.preset[1], 10790);
    EXPECT_EQ(info.freq_sel, 3);

    tavrin_versions v{};
    ASSERT_EQ(tavrin_get_versions(&v), 0) << tavrin_get_err();
    // Compares the struct's raw memory, so it also pins the order of its fields and the absence of
    // padding in its 16 bytes.
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 16),
              Bytes(c.versions.begin(), c.versions.end()));

    std::vector<ReportRecord> crossed = log(n);
    ASSERT_EQ(crossed.size(), 2u);
    // The configured values can be read back here: 0x25 0x4E is 9550, then power 100, with the
    // presets 8800 as 0x22 0x60 and 10790 as 0x2A 0x26, and freq_sel 3.
    EXPECT_EQ(crossed[0].bytes, (Bytes{3, 0x25, 0x4E, 100, 0, 0x22, 0x60, 0x2A, 0x26, 3, 0}));
    // The report number and the 16 version bytes.
    EXPECT_EQ(crossed[1].bytes.size(), 17u);
}

struct LayoutCase {
    const char* what;
    TransmitterConfig config;
    uint8_t expected_power;       // the earlier layout carries none: 115
    uint16_t expected_fw_old;
    size_t report3_length;
    int refused_version_reads;    // each costs one attempt
};

TransmitterConfig earlier_quick() {
    TransmitterConfig c = tavrin_emu::earlier_firmware_config();
    c.busy_after_plug_ms = 0;
    // Differs from the 115 expected of this layout, so the test can tell that the reported power
    // did not come from the transmitter.
    c.power = 30;
    return c;
}

TransmitterConfig current_quick() {
    TransmitterConfig c = quick_config();
    c.power = 30;
    return c;
}

TEST_P(Reports, BothLayoutsOfTheInformationReport) {
    const LayoutCase cases[] = {
        {"current firmware", current_quick(), 30, 0, 11, 0},
        {"firmware without report 10", earlier_quick(), 115, 1, 21, 3},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts afresh: the device is closed before it is unplugged, and the firmware
        // flag is cleared so that one case cannot decide the layout for the next.
        tavrin_close();
        bus.unplug_all();
        tavrin_reset_fw_old_for_tests();
        TransmitterConfig config = c.config;
        config.freq = 9120;
        config.preset[0] = 9000;
        config.preset[1] = 10400;
        config.freq_sel = 2;
        int n = plug_and_open(config);

        tavrin_versions v{};
        // Read before the information, because this call settles whether the firmware counts as
        // old. On the earlier firmware, report 10 is refused three times before the call succeeds
        // by other means.
        ASSERT_EQ(tavrin_get_versions(&v), 0) << tavrin_get_err();
        EXPECT_EQ(tavrin_fw_old(), c.expected_fw_old);
        const uint8_t* got = reinterpret_cast<const uint8_t*>(&v);
        const size_t carried = c.expected_fw_old ? 10 : 16;  // the rest reads 0
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(got[i], i < carried ? config.versions[i] : 0) << "version byte " << i;

        tavrin_info info{};
        ASSERT_EQ(tavrin_get_info(&info), 0) << tavrin_get_err();
        EXPECT_EQ(info.freq, 9120);
        EXPECT_EQ(info.power, c.expected_power);
        EXPECT_EQ(info.preset[0], 9000);
        EXPECT_EQ(info.preset[1], 10400);
        EXPECT_EQ(info.freq_sel, 2);

        int refused = 0;
        for (const ReportRecord& r : log(n)) {
            // An empty record has no report number to look at.
            if (r.bytes.empty())
                continue;
            if (r.bytes[0] == 10 && !r.ok)
                ++refused;
            if (r.bytes[0] == 3) {
                EXPECT_EQ(r.bytes.size(), c.report3_length);
            }
        }
        EXPECT_EQ(refused, c.refused_version_reads);
    }
}

// The kernel hands back however many bytes the device answered; a current transmitter
// asked for the 21-byte layout answers 11, which must read as a refusal.
TEST_P(Reports, AShortAnswerIsNotTakenForTheEarlierLayout) {
    TransmitterConfig config = current_quick();
    // A current transmitter that refuses report 10 pushes the library into trying the earlier
    // layout.
    config.has_versions_report = false;
    plug_and_open(config);
    // Cleared after the open, so the 0 expected at the end reflects this version read alone.
    tavrin_reset_fw_old_for_tests();
    tavrin_versions v{};
    EXPECT_EQ(tavrin_get_versions(&v), -1);
    EXPECT_STREQ(tavrin_get_err(), "USB GetFeatureReport failed: Protocol error (error 71)\n");
    // A failed read must leave the flag unset, or later reads would expect the wrong layout.
    EXPECT_EQ(tavrin_fw_old(), 0);
}

TEST_P(Reports, RdsTextArrivesWhole) {
    int n = plug_and_open();

    ASSERT_EQ(tavrin_set_rds_wrap("NOW PLAYING: THE ARTIST - A SONG"), 0) << tavrin_get_err();
    // Words that do not fit together in eight characters start a new segment: "NOW" is padded
    // because "PLAYING:" fills one by itself, while "ARTIST -" fits exactly.
    EXPECT_EQ(model(n, [](TransmitterModel& m) { return m.rds_text(); }),
              "NOW     PLAYING:THE     ARTIST -A SONG  ");

    std::string text;
    // 96 characters fill two chunks of 48 exactly. The pattern has no spaces and repeats only
    // after 90, so the second chunk starts with 'Q' instead of '!' and a wrong offset shows.
    for (int i = 0; i < 96; ++i)
        text += static_cast<char>('!' + i % 90);
    clear_log(n);
    ASSERT_EQ(tavrin_set_rds_str(text.c_str()), 0) << tavrin_get_err();
    EXPECT_EQ(model(n, [](TransmitterModel& m) { return m.rds_text(); }), text);

    std::vector<Bytes> chunks = sent(n, 4);
    ASSERT_EQ(chunks.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        // Report number, offset, length and 48 characters make 51 bytes; the offsets are 0 and 48.
        Bytes expected(51, 0);
        expected[0] = 4;
        expected[1] = static_cast<uint8_t>(48 * i);
        expected[2] = 48;
        std::memcpy(&expected[3], text.data() + 48 * i, 48);
        EXPECT_EQ(chunks[i], expected) << "chunk " << i;
    }
    // Offset and length are both zero in the last report, which is sent even though the text ended
    // on a chunk boundary.
    Bytes closing(51, 0);
    closing[0] = 4;
    EXPECT_EQ(chunks[2], closing);
}

TEST_P(Reports, PowerScanIsReadOutWhole) {
    TransmitterConfig c = quick_config();
    // At 2 ms each, the 206 channels take about 0.4 s, long enough for the 20 ms polling to see
    // the scan move.
    c.scan_ms_per_channel = 2;
    int n = plug_and_open(c);

    ASSERT_EQ(tavrin_start_power_scan(), 0) << tavrin_get_err();
    EXPECT_EQ(sent(n, 5), (std::vector<Bytes>{{5, 0}}));

    // Follow the progress as the window does; it only ever moves up the band.
    float last = 0.0f;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        float mhz = tavrin_get_power_scan_progress();
        if (mhz <= 0.0f)
            break;
        EXPECT_GE(mhz, 87.5f);
        EXPECT_LE(mhz, 108.0f);
        // Equal values are allowed, since two polls can fall on the same channel.
        EXPECT_GE(mhz, last);
        last = mhz;
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the scan never ended";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::string path = "/tmp/tavrin-kernel-pwr-" + std::to_string(getpid()) + ".dat";
    // Drops the progress polls, leaving the exchanges of the readout.
    clear_log(n);
    // The result is the quietest channel: 87.50 plus 153 steps of 0.10 gives 102.80.
    EXPECT_FLOAT_EQ(tavrin_get_power_scan_result(path.c_str()), 102.8f) << tavrin_get_err();

    std::vector<size_t> chunk_levels;
    // Byte 2 holds the number of levels in the chunk, at most 60 after a three-byte head. The 206
    // channels come as three full chunks and one of 26.
    for (const ReportRecord& r : log(n))
        if (r.kind == ReportRecord::Get && r.bytes.size() == 63 && r.bytes[0] == 7)
            chunk_levels.push_back(r.bytes[2]);
    EXPECT_EQ(chunk_levels, (std::vector<size_t>{60, 60, 60, 26}));

    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    // Removed before the assertions, so that a failing one leaves no file in /tmp.
    unlink(path.c_str());
    ASSERT_EQ(lines.size(), 206u);
    EXPECT_EQ(lines.front().substr(0, 6), "87.50 ");
    EXPECT_EQ(lines.back().substr(0, 7), "108.00 ");
    for (int i = 0; i < 206; ++i) {
        float mhz;
        unsigned level;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%f %u", &mhz, &level), 2) << lines[i];
        EXPECT_EQ(level, c.spectrum[i]) << "channel " << i;
    }
    EXPECT_EQ(lines[tavrin_emu::kDefaultQuietestChannel].substr(0, 7), "102.80 ");
}

// A report the transmitter refuses fails the same command on both buses, with the
// bus's own reason: uhid passes the device's refusal on as EIO, while on USB it is a
// stall of the control transfer (EPIPE). A USB device must refuse a set before its data
// arrives, so the USB transmitter decides from the report and its length.
TEST_P(Reports, ARefusedReportFailsTheCommand) {
    const bool usb = GetParam() == Kind::Usb;
    int n = plug_and_open();
    bus.with_transmitter(n, [](TransmitterModel& m) {
        // Three refusals use up the three attempts the library makes for one command, so each
        // command below fails without touching the other's count.
        m.fail_set(1, 3);
        m.fail_get(3, 3);
    });

    EXPECT_EQ(tavrin_set_frequency(99.0f), 0.0f);
    const std::string reason = usb ? "Broken pipe (error 32)\n" : "Input/output error (error 5)\n";
    EXPECT_EQ(tavrin_get_err(), "USB SetFeatureReport failed: " + reason);
    tavrin_info info{};
    EXPECT_EQ(tavrin_get_info(&info), -1);
    EXPECT_EQ(tavrin_get_err(), "USB GetFeatureReport failed: " + reason);

    std::vector<ReportRecord> crossed = log(n);
    // Three attempts at setting report 1, then three at getting report 3.
    ASSERT_EQ(crossed.size(), 6u);
    for (size_t i = 0; i < crossed.size(); ++i) {
        EXPECT_FALSE(crossed[i].ok) << "exchange " << i;
        EXPECT_EQ(crossed[i].bytes[0], i < 3 ? 1 : 3) << "exchange " << i;
    }

    // The refusals are used up: the next command goes through whole.
    EXPECT_EQ(tavrin_set_frequency(99.0f), 99.0f) << tavrin_get_err();
    // The log was not cleared, yet the three refused sets are absent here: sent() leaves out
    // refused reports. 99.00 is 9900, or 0x26 0xAC.
    EXPECT_EQ(sent(n, 1), (std::vector<Bytes>{{1, 0x26, 0xAC}}));
}

KERNEL_TEST_SUITE(Reports);

}  // namespace
}  // namespace kernel_tests
