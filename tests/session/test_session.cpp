// The transmitter session and its commands against the emulated transmitter: the bytes
// on the wire, both information layouts, retries, error texts and the dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "tavrin.h"
#include "tavrin_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tavrin_emu::InfoLayout;
using tavrin_emu::ReportRecord;
using tavrin_emu::TransmitterConfig;
using tavrin_emu::TransmitterModel;

class Session : public LibraryTest {
protected:
    // The last report of an identifier that the transmitter accepted.
    static Bytes LastSent(const TransmitterModel& model, uint8_t id)
    {
        auto reports = model.sent(id);
        return reports.empty() ? Bytes() : reports.back();
    }

    static int count(const TransmitterModel& tx, ReportRecord::Kind kind, uint8_t id)
    {
        int n = 0;
        for (const auto& r : tx.log())
            n += r.kind == kind && !r.bytes.empty() && r.bytes[0] == id;
        return n;
    }
};

struct FrequencyCase {
    float mhz;
    Bytes wire;
};

TEST_F(Session, FrequencyIsSentIn10kHzStepsWithinTheBand)
{
    const FrequencyCase cases[] = {
        {87.6f, {0x01, 0x22, 0x38}},  {87.5f, {0x01, 0x22, 0x2E}},  {108.0f, {0x01, 0x2A, 0x30}},
        {100.05f, {0x01, 0x27, 0x15}}, {80.0f, {0x01, 0x22, 0x2E}}, {120.0f, {0x01, 0x2A, 0x30}},
        {99.994f, {0x01, 0x27, 0x0F}}, {99.995f, {0x01, 0x27, 0x10}},
    };
    auto& tx = Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mhz);
        EXPECT_EQ(tavrin_set_frequency(c.mhz), c.mhz) << "the given value, not the clamped one";
        EXPECT_EQ(LastSent(tx, 1), c.wire);
        EXPECT_EQ(tx.freq(), c.wire[1] << 8 | c.wire[2]);
    }
}

struct TwoByteCase {
    const char* what;
    int (*send)(uint8_t);
    uint8_t arg;
    Bytes wire;
};

TEST_F(Session, PowerIsCappedAndLedsPassUnchanged)
{
    const TwoByteCase cases[] = {
        {"power 200", tavrin_set_power, 200, {0x08, 0x78}},
        {"power 0", tavrin_set_power, 0, {0x08, 0x00}},
        {"power 120", tavrin_set_power, 120, {0x08, 0x78}},
        {"power 115", tavrin_set_power, 115, {0x08, 0x73}},
        {"leds", tavrin_set_leds, 0xA5, {0x09, 0xA5}},
    };
    auto& tx = Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.send(c.arg), 0);
        EXPECT_EQ(LastSent(tx, c.wire[0]), c.wire);
    }
    EXPECT_EQ(tx.power(), 115);
    EXPECT_EQ(tx.leds(), 0xA5);
}

TEST_F(Session, PresetFillsOnlyItsSlot)
{
    auto& tx = Open();
    EXPECT_EQ(tavrin_set_preset(1, 100.0f), 100.0f);
    EXPECT_EQ(LastSent(tx, 2), (Bytes{0x02, 0x00, 0x00, 0x27, 0x10}));
    EXPECT_EQ(tavrin_set_preset(0, 100.0f), 100.0f);
    EXPECT_EQ(LastSent(tx, 2), (Bytes{0x02, 0x27, 0x10, 0x00, 0x00}));
    EXPECT_EQ(tavrin_set_preset(0, 70.0f), 70.0f);
    EXPECT_EQ(LastSent(tx, 2), (Bytes{0x02, 0x22, 0x2E, 0x00, 0x00}));
    EXPECT_EQ(tx.preset(0), 8750);
    EXPECT_EQ(tx.preset(1), 10000);
}

TEST_F(Session, PresetIndexOutOfRangeSendsNothing)
{
    auto& tx = Open();
    for (unsigned index : {2u, static_cast<unsigned>(-1)}) {
        tx.clear_log();
        EXPECT_EQ(tavrin_set_preset(index, 100.0f), -1.0f);
        EXPECT_TRUE(tx.log().empty());
        EXPECT_STREQ(tavrin_get_err(), "Preset index should be in range 0..1");
    }
}

TEST_F(Session, InformationInTheCurrentLayout)
{
    TransmitterConfig config = kSane;
    config.freq = 9870;
    config.preset[0] = 8810;
    config.preset[1] = 10550;
    config.power = 97;
    config.freq_sel = 3;
    auto& tx = Open(config);

    tavrin_info info{};
    ASSERT_EQ(tavrin_get_info(&info), 0);
    EXPECT_EQ(info.freq, 9870);
    EXPECT_EQ(info.power, 97);
    EXPECT_NE(info.busy, 0) << "just plugged in";
    EXPECT_EQ(info.preset[0], 8810);
    EXPECT_EQ(info.preset[1], 10550);
    EXPECT_EQ(info.freq_sel, 3);
    EXPECT_EQ(tx.log().back().bytes.size(), 11u);

    clock.advance(config.busy_after_plug_ms);
    ASSERT_EQ(tavrin_get_info(&info), 0);
    EXPECT_EQ(info.busy, 0);

    testing::internal::CaptureStdout();
    tavrin_show_info(&info);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Tavrin information report:\n"
              "  freq      = 98.70 MHz\n"
              "  power     = 97 dBuV\n"
              "  busy      = 00\n"
              "  preset[0] = 88.10 MHz\n"
              "  preset[1] = 105.50 MHz\n"
              "  freq_sel  = 3\n");
}

TEST_F(Session, VersionsFromReport10)
{
    TransmitterConfig config = kSane;
    config.versions = {1, 2, 7, 'A', 'B', 0x4E, 0x2F, 'C', 'D', 9, 10, 11, 12, 13, 14, 15};
    Open(config);
    tavrin_versions v{};
    ASSERT_EQ(tavrin_get_versions(&v), 0);
    EXPECT_EQ(std::memcmp(&v, config.versions.data(), 16), 0);
    EXPECT_EQ(tavrin_fw_old(), 0);

    testing::internal::CaptureStdout();
    tavrin_show_versions(&v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Hardware version: 7/A.B/4E2F/C.D\nFirmware version: 1.2\n");
}

TEST_F(Session, FirmwareWithoutReport10FallsBackToTheEarlierLayoutForTheSession)
{
    TransmitterConfig config = kSane;
    config.layout = InfoLayout::Earlier;
    config.has_versions_report = false;
    config.versions = {0, 5, 2, '1', '0', 0x12, 0x34, '2', '3', 0x77, 1, 1, 1, 1, 1, 1};
    config.freq = 9000;
    config.preset[0] = 8900;
    config.preset[1] = 9100;
    config.freq_sel = 1;
    config.power = 80;
    auto& tx = Open(config);

    testing::internal::CaptureStdout();
    tavrin_versions v{};
    ASSERT_EQ(tavrin_get_versions(&v), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(tx, ReportRecord::Get, 10), 3) << "three attempts at report 10";
    EXPECT_NE(out.find("HidD_GetFeature(id=10, size=17)"), std::string::npos);
    const uint8_t expected[16] = {0, 5, 2, '1', '0', 0x12, 0x34, '2', '3', 0x77};
    EXPECT_EQ(std::memcmp(&v, expected, 16), 0) << "ten bytes of report 3, then zeros";
    EXPECT_EQ(tavrin_fw_old(), 1);
    EXPECT_STREQ(tavrin_get_err(), "USB GetFeatureReport failed: Broken pipe (error 32)\n")
        << "the failed read's text stays";

    // From now on the session reads information in 21 bytes.
    tx.clear_log();
    tavrin_info info{};
    ASSERT_EQ(tavrin_get_info(&info), 0);
    ASSERT_EQ(tx.log().size(), 1u);
    EXPECT_EQ(tx.log()[0].bytes.size(), 21u);
    EXPECT_EQ(info.freq, 9000);
    EXPECT_EQ(info.preset[0], 8900);
    EXPECT_EQ(info.preset[1], 9100);
    EXPECT_EQ(info.freq_sel, 1);
    EXPECT_EQ(info.power, 115) << "the earlier layout carries no power";
    EXPECT_NE(info.busy, 0);
}

// The window's road when an old transmitter is swapped for a current one while it
// runs: the new session validates the new transmitter in its own layout.
TEST_F(Session, ACurrentTransmitterPluggedInAfterAnOldOneIsReadInTheCurrentLayout)
{
    Open(tavrin_emu::earlier_firmware_config());
    testing::internal::CaptureStdout();
    tavrin_versions v{};
    ASSERT_EQ(tavrin_get_versions(&v), 0);
    tavrin_info info{};
    ASSERT_EQ(tavrin_get_info(&info), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(tavrin_fw_old(), 1);

    bus.unplug_all();
    EXPECT_EQ(tavrin_connected(), 0);
    tavrin_close();

    TransmitterConfig current = kSane;
    current.versions = {1, 2, 3, 'A', 'B', 0x4E, 0x21, 'C', 'D'};
    current.freq = 10160;
    current.power = 97;
    auto& tx = Plug(current);
    ASSERT_EQ(tavrin_get_device_list(), 1);
    ASSERT_EQ(tavrin_open(0), 0) << tavrin_get_err();

    ASSERT_EQ(tavrin_get_versions(&v), 0) << tavrin_get_err();
    EXPECT_EQ(v.fw_major, 1);
    EXPECT_EQ(v.fw_minor, 2);
    ASSERT_EQ(tavrin_get_info(&info), 0) << tavrin_get_err();
    EXPECT_EQ(info.freq, 10160);
    EXPECT_EQ(info.power, 97) << "read from the current layout, not the earlier one's 115";
    EXPECT_EQ(tavrin_fw_old(), 0);
    for (const ReportRecord& r : tx.log()) {
        EXPECT_TRUE(r.ok) << "report " << int(r.bytes[0]) << " of " << r.bytes.size()
                          << " bytes was refused";
        if (r.bytes[0] == 3) {
            EXPECT_EQ(r.bytes.size(), 11u);
        }
    }
}

TEST_F(Session, TransmitterAnsweringNeitherVersionReport)
{
    TransmitterConfig config = kSane;
    config.has_versions_report = false;  // and report 3 only in 11 bytes
    Open(config);
    tavrin_versions v;
    std::memset(&v, 0xEE, sizeof v);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tavrin_get_versions(&v), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(tavrin_get_err(), "USB GetFeatureReport failed: Broken pipe (error 32)\n");
    EXPECT_EQ(tavrin_fw_old(), 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&v)[0], 0xEE) << "record untouched";
}

TEST_F(Session, RetriesRideOutTwoRefusalsButNotThree)
{
    auto& tx = Open();
    tx.fail_set(1, 2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tavrin_set_frequency(95.0f), 95.0f);
    EXPECT_EQ(tx.freq(), 9500);

    tx.fail_set(1, 3);
    tx.clear_log();
    EXPECT_EQ(tavrin_set_frequency(96.0f), 0.0f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(tx, ReportRecord::Set, 1), 3);
    EXPECT_EQ(tx.freq(), 9500);
    EXPECT_STREQ(tavrin_get_err(), "USB SetFeatureReport failed: Broken pipe (error 32)\n");
    const std::string line = "HidD_SetFeature(id=1, size=3) => err=32 : Broken pipe\n";
    EXPECT_EQ(out, line + line + line + line + line) << "one line per failed attempt";

    tx.fail_get(3, 3);
    tavrin_info info{};
    info.freq = 1234;
    testing::internal::CaptureStdout();
    EXPECT_EQ(tavrin_get_info(&info), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(info.freq, 1234) << "record left as it was";
    EXPECT_STREQ(tavrin_get_err(), "USB GetFeatureReport failed: Broken pipe (error 32)\n");
}

TEST_F(Session, CommandsBeforeOpenFailWithNotOpen)
{
    Plug();
    EXPECT_EQ(tavrin_set_frequency(100.0f), 0.0f);
    EXPECT_STREQ(tavrin_get_err(), "USB SetFeatureReport failed: 2\n");
    tavrin_info info{};
    EXPECT_EQ(tavrin_get_info(&info), -1);
    EXPECT_STREQ(tavrin_get_err(), "USB GetFeatureReport failed: 2\n");
    EXPECT_EQ(tavrin_connected(), 0);
}

TEST_F(Session, OpeningAndCounting)
{
    const int a = bus.plug_transmitter();
    EXPECT_EQ(tavrin_get_device_list(), 1);
    EXPECT_EQ(tavrin_open(1), -1);
    EXPECT_STREQ(tavrin_get_err(), "Cannot open device #1: 1\n");
    EXPECT_FALSE(bus.is_open(a));

    ASSERT_EQ(tavrin_open(0), 0);
    EXPECT_EQ(tavrin_get_device_list(), 0) << "the open one is not counted";
    EXPECT_EQ(tavrin_connected(), 1);
    ASSERT_EQ(tavrin_open(0), 0) << "an open session is closed first";
    EXPECT_TRUE(bus.is_open(a));

    const int b = bus.plug_transmitter();
    EXPECT_EQ(tavrin_get_device_list(), 1);
    bus.hold_by_other(b, true);
    EXPECT_EQ(tavrin_get_device_list(), 0);

    tavrin_done();
    EXPECT_FALSE(bus.is_open(a)) << "done closes the device";
    EXPECT_EQ(tavrin_connected(), 0);
}

// The once-a-second search must not open devices that other programs use: one that the
// platform identifies as something else is skipped unopened, whether held or free. One
// it cannot identify is opened and checked as before, and a transmitter keeps its index.
TEST_F(Session, SearchLeavesOtherDevicesUnopened)
{
    const int keyboard = bus.plug_other(0x046D, 0xC52B, {});
    bus.hold_by_other(keyboard, true);
    const int first = bus.plug_transmitter();
    const int same_vendor = bus.plug_other(TAVRIN_VID, 0x0002, {});
    const int unknown = bus.plug_other(0x1050, 0x0407, {});
    bus.hide_identity(unknown, true);
    const int second = bus.plug_transmitter();
    bus.hide_identity(second, true);

    EXPECT_EQ(tavrin_get_device_list(), 2);
    ASSERT_EQ(tavrin_open(1), 0) << tavrin_get_err();
    EXPECT_TRUE(bus.is_open(second)) << "a transmitter of unknown identity is still found";
    ASSERT_EQ(tavrin_open(0), 0) << tavrin_get_err();
    EXPECT_TRUE(bus.is_open(first));
    EXPECT_EQ(tavrin_get_device_list(), 1);

    EXPECT_EQ(bus.open_attempts(keyboard), 0);
    EXPECT_EQ(bus.open_attempts(same_vendor), 0);
    EXPECT_GT(bus.open_attempts(unknown), 0) << "what cannot be identified is opened to see";
}

TEST_F(Session, UnplugWhileOpen)
{
    Plug();
    ASSERT_EQ(tavrin_open(0), 0);
    EXPECT_EQ(tavrin_connected(), 1);
    bus.unplug_all();
    EXPECT_EQ(tavrin_connected(), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tavrin_set_power(115), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(tavrin_get_err(), "USB SetFeatureReport failed: No such device (error 19)\n");
    tavrin_close();
    EXPECT_EQ(tavrin_get_device_list(), 0);
}

TEST_F(Session, UsbDumpWithAndWithoutARecord)
{
    testing::internal::CaptureStdout();
    tavrin_show_usb();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Tavrin USB-HID interface:\n  VID:PID = 0000:0000\n  DeviceOpened = 0\n", 0),
              0u)
        << out;

    tavrin_done();
    testing::internal::CaptureStdout();
    tavrin_show_usb();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tavrin USB-HID interface:\n  Not open.\n");
    EXPECT_EQ(tavrin_open(0), -1) << "no record: nothing to open, and no crash";
}

TEST_F(Session, ErrorTextKeepsAtMost255Characters)
{
    const std::string longer(400, 'x');
    tavrin_set_err("%s", longer.c_str());
    EXPECT_EQ(std::strlen(tavrin_get_err()), 255u);
}

}  // namespace
