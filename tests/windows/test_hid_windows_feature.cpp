// Feature reads of the Windows operations against an emulated transmitter, through a
// stand-in for the HID class (windows_feature_bus.h). A transmitter with the current
// 11-byte report 3 and no report 10 must end as on Linux: the earlier layout's 21-byte
// read fails, and nothing of it is taken for data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "HIDDevice.h"
#include "ctl_fixture.h"
#include "hid_windows.h"
#include "tavrin.h"
#include "tavrin_internal.h"
#include "windows_feature_bus.h"

namespace {

using tavrin_emu::TransmitterConfig;
using tavrin_emu::TransmitterModel;
using windows_feature_bus::BusReadByWindows;
using windows_feature_bus::current_without_report10;

// The text expected when the earlier layout's 21-byte read of report 3 meets an 11-byte one. Both
// lengths count the report id byte. The library test and the status test share it, so a change of
// wording shows in both.
const char kShortText[] =
    "the device declares feature report 3 with 11 bytes, fewer than the 21 asked for";

// Puts the bus of emulated transmitters under both ways in: the library called directly and the
// commands started by Run.
class WindowsFeatureTest : public CtlTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first, so that the two assignments of the bus after it have the
        // last word on the platform.
        CtlTest::SetUp();
        reset_library(&windows_bus);
        env.platform = &windows_bus;
    }

    TransmitterModel& PlugRead(const TransmitterConfig& config)
    {
        TransmitterModel& model = *windows_bus.transmitter(windows_bus.plug_transmitter(config));
        windows_bus.hid_class.device = &model;
        return model;
    }

    BusReadByWindows windows_bus{clock};
};

// A plain value field of bits times count bits. The braces zero the rest, so IsRange and IsAlias
// are off until a test sets them.
HIDP_VALUE_CAPS value_field(uint8_t report_id, USHORT bits, USHORT count)
{
    HIDP_VALUE_CAPS v{};
    v.ReportID = report_id;
    v.BitField = 0x02;
    v.BitSize = bits;
    v.ReportCount = count;
    return v;
}

// A length is told only where every field of the report has its size in the caps;
// otherwise the read keeps the longest report's buffer and nothing is refused.
TEST(DeclaredFeatureLength, CountsTheValueFieldsOfOneReportOnly)
{
    // The range and the alias differ from the accepted ten-byte field by one flag each, so only
    // that flag can turn the expected 11 into 0.
    HIDP_VALUE_CAPS range = value_field(3, 8, 10);
    range.IsRange = TRUE;
    HIDP_VALUE_CAPS alias = value_field(3, 8, 10);
    alias.IsAlias = TRUE;
    HIDP_BUTTON_CAPS button{};
    button.ReportID = 3;
    button.BitField = 0x02;
    struct Case {
        const char* what;
        std::vector<HIDP_VALUE_CAPS> values;
        std::vector<HIDP_BUTTON_CAPS> buttons;
        size_t longest;
        size_t expected;
    };
    // The expected length has one byte for the report id: 10 fields of 8 bits give 10 + 1 = 11,
    // and 3 fields of 4 bits give 12 bits, so 2 bytes + 1 = 3. A 0 means that no length is told,
    // as where the sum of 11 exceeds a longest report of 8.
    const Case cases[] = {
        {"ten bytes", {value_field(3, 8, 10), value_field(4, 8, 50)}, {}, 51, 11},
        {"fields summed", {value_field(3, 16, 1), value_field(3, 8, 2)}, {}, 63, 5},
        {"bits rounded up to a byte", {value_field(3, 4, 3)}, {}, 63, 3},
        {"no field of the report", {value_field(4, 8, 50)}, {}, 51, 0},
        {"a button beside the values", {value_field(3, 8, 10)}, {button}, 63, 0},
        {"a usage range", {range}, {}, 63, 0},
        {"an alias", {alias}, {}, 63, 0},
        {"longer than the longest report", {value_field(3, 8, 10)}, {}, 8, 0},
    };
    for (const Case& c : cases) {
        HIDFeatureCaps caps;
        caps.values = c.values;
        caps.buttons = c.buttons;
        caps.longest = c.longest;
        EXPECT_EQ(hid_declared_feature_length(caps, 3), c.expected) << c.what;
    }
}

TEST_F(WindowsFeatureTest, AReadSucceedsOnlyWhereTheDeclaredReportIsAsLongAsAsked)
{
    TransmitterConfig current;
    current.busy_after_plug_ms = 0;
    const TransmitterConfig earlier = tavrin_emu::earlier_firmware_config();
    const TransmitterConfig no_report10 = current_without_report10();
    struct Case {
        const char* what;
        const TransmitterConfig* config;
        uint8_t report;
        size_t asked;
        unsigned long error;  // 0: the read succeeds
    };
    // Asking for less than is declared succeeds (11 of 21); one byte more is refused (18 of 17). A
    // report that is not declared at all fails with another code. The last refusal for length in
    // this table decides the text checked after the loop.
    const Case cases[] = {
        {"current report 3 whole", &current, 3, 11, 0},
        {"current report 3 as the earlier layout", &current, 3, 21, HID_ERROR_SHORT_FEATURE_REPORT},
        {"earlier report 3 whole", &earlier, 3, 21, 0},
        {"the first 11 bytes of the earlier report 3", &earlier, 3, 11, 0},
        {"report 10", &current, 10, 17, 0},
        {"report 10 longer than declared", &current, 10, 18, HID_ERROR_SHORT_FEATURE_REPORT},
        {"report 10 where the firmware has none", &no_report10, 10, 17, ERROR_INVALID_PARAMETER},
        {"the longest report", &current, 7, 63, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bus is emptied first, so that path(0) is the transmitter of this case and its log
        // holds this read alone.
        windows_bus.unplug_all();
        TransmitterModel& model = PlugRead(*c.config);
        const HIDHandle h = windows_bus.open_exclusive(windows_bus.path(0));
        ASSERT_NE(h, HID_INVALID_HANDLE);
        // The 0xEE filling shows which bytes a read has written; the first byte names the report,
        // as HidD_GetFeature wants it.
        std::vector<unsigned char> buf(c.asked, 0xEE);
        buf[0] = c.report;
        const bool ok = windows_bus.get_feature(h, buf.data(), buf.size());
        // Closed before the checks, since a failing ASSERT leaves the test at once. The error code
        // is read after this, so closing must not change it.
        windows_bus.close(h);

        EXPECT_EQ(ok, c.error == 0);
        if (ok) {
            ASSERT_EQ(model.log().size(), 1u);
            const std::vector<uint8_t>& answer = model.log()[0].bytes;
            ASSERT_GE(answer.size(), c.asked);
            EXPECT_TRUE(std::equal(buf.begin(), buf.end(), answer.begin()))
                << "the device's own bytes, and only those";
            continue;
        }
        EXPECT_EQ(windows_bus.last_error(), c.error);
        EXPECT_TRUE(model.log().empty()) << "refused before the device was asked";
        // The search starts at the second byte because the first is the report id set above.
        EXPECT_TRUE(std::all_of(buf.begin() + 1, buf.end(), [](unsigned char b) {
            return b == 0xEE;
        })) << "nothing written into the caller's report";
    }
    // The code alone does not hold the report or the lengths: the text tells those of the latest
    // refusal for length, here the 18-byte read of report 10. Moving or adding such a case changes
    // this line.
    EXPECT_EQ(windows_bus.windows->error_text(HID_ERROR_SHORT_FEATURE_REPORT),
              "the device declares feature report 10 with 17 bytes, fewer than the 18 asked for");
}

TEST_F(WindowsFeatureTest, TheEarlierLayoutIsNotReadOutOfACurrentReport3)
{
    TransmitterModel& model = PlugRead(current_without_report10());
    ASSERT_EQ(tavrin_open(0), 0) << tavrin_get_err();
    tavrin_versions v;
    std::memset(&v, 0xEE, sizeof v);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tavrin_get_versions(&v), -1);
    const std::string printed = testing::internal::GetCapturedStdout();

    // 536870913 is 0x20000001. Windows keeps bit 29 for codes that applications define, so no
    // system message has this number.
    EXPECT_EQ(tavrin_get_err(),
              std::string("USB GetFeatureReport failed: ") + kShortText + " (error 536870913)\n");
    // The failed read must not leave the library taking the transmitter for one with the earlier
    // layout.
    EXPECT_EQ(tavrin_fw_old(), 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&v)[0], 0xEE) << "record untouched";
    // Searched for instead of compared whole, so other requests may print lines of their own.
    EXPECT_NE(printed.find(std::string("HidD_GetFeature(id=3, size=21) => err=536870913 : ") +
                           kShortText + "\n"),
              std::string::npos)
        << printed;
    EXPECT_TRUE(model.log().empty()) << "the class refuses report 10, report 3 is not asked";

    // The next read of the state takes the current layout.
    tavrin_info info{};
    ASSERT_EQ(tavrin_get_info(&info), 0) << tavrin_get_err();
    EXPECT_EQ(info.freq, model.freq());
    EXPECT_EQ(info.power, model.power());
    // A single entry, 11 bytes long, shows that the refused reads before it never reached the
    // device.
    ASSERT_EQ(model.log().size(), 1u);
    EXPECT_EQ(model.log()[0].bytes.size(), 11u);
}

TEST_F(WindowsFeatureTest, StatusEndsAsOnLinux)
{
    PlugRead(current_without_report10());
    const CtlResult r = Run({"status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("tavrinctl: cannot read the firmware version: USB "
                                 "GetFeatureReport failed: ") +
                         kShortText + " (error 536870913)\n");
    // The test above shows that the state of such a transmitter can be read, so a missing
    // frequency means that the command stops at the failed version read.
    EXPECT_EQ(r.out.find("version"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("freq"), std::string::npos) << r.out;
}

}  // namespace
