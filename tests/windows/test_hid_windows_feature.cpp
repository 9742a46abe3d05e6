// Feature reads of the Windows operations against an emulated transmitter, through a
// stand-in for the HID class that keeps the class's rules: the capabilities are those of
// the transmitter's report descriptor, a report the device does not declare or a buffer
// shorter than the declared report is refused before the device is asked, and a longer
// buffer comes back with the device's report in front and the rest as it was. A
// transmitter with the current 11-byte report 3 and no report 10 must end as on Linux:
// the earlier layout's 21-byte read fails, and nothing of it is taken for data.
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

namespace {

using tavrin_emu::InfoLayout;
using tavrin_emu::ReportRecord;
using tavrin_emu::TransmitterConfig;
using tavrin_emu::TransmitterModel;

// The value capabilities the HID parser gives for the transmitter's descriptor: one per
// feature main item, with the report identifier, size and count in force there.
HIDFeatureCaps caps_of_descriptor(const std::vector<uint8_t>& d)
{
    HIDFeatureCaps caps;
    uint8_t id = 0, size = 0, count = 0;
    USHORT index = 0;
    for (size_t i = 0; i < d.size(); i += 1 + ((d[i] & 3u) == 3 ? 4 : (d[i] & 3u))) {
        const uint8_t value = i + 1 < d.size() ? d[i + 1] : 0;
        switch (d[i]) {
        case 0x85:
            id = value;
            break;
        case 0x75:
            size = value;
            break;
        case 0x95:
            count = value;
            break;
        case 0xB1: {
            HIDP_VALUE_CAPS v{};
            v.UsagePage = 0xFF00;
            v.ReportID = id;
            v.BitField = value;
            v.LinkUsage = 1;
            v.LinkUsagePage = 0xFF00;
            v.IsAbsolute = TRUE;
            v.BitSize = size;
            v.ReportCount = count;
            v.LogicalMax = 255;
            v.NotRange.Usage = id;
            v.NotRange.DataIndex = index++;
            caps.values.push_back(v);
            caps.longest = std::max<size_t>(caps.longest, 1 + (size * count + 7) / 8);
            break;
        }
        }
    }
    return caps;
}

// The HID class in front of the transmitter on an emulated bus; the handles are the bus's.
class HidClassOverBus : public WindowsHidClass {
public:
    explicit HidClassOverBus(tavrin_emu::EmulatedBus& bus) : bus_(bus) {}

    // The transmitter behind every handle.
    const TransmitterModel* device = nullptr;

    bool feature_caps(HANDLE, HIDFeatureCaps* caps) override
    {
        *caps = caps_of_descriptor(TransmitterModel::report_descriptor(device->config()));
        return true;
    }

    bool get_feature(HANDLE h, unsigned char* buf, ULONG len) override
    {
        const size_t declared = device->feature_length(buf[0]);
        if (declared == 0 || len < declared) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        std::vector<unsigned char> answer(declared, 0);
        answer[0] = buf[0];
        if (!bus_.tavrin_emu::EmulatedBus::get_feature(reinterpret_cast<HIDHandle>(h),
                                                       answer.data(), answer.size())) {
            SetLastError(ERROR_GEN_FAILURE);
            return false;
        }
        std::memcpy(buf, answer.data(), answer.size());
        return true;
    }

private:
    tavrin_emu::EmulatedBus& bus_;
};

// The emulated bus with its feature reads made by the Windows operations over the
// stand-in class; their failures are told in Windows' codes and texts.
class BusReadByWindows : public tavrin_emu::EmulatedBus {
public:
    explicit BusReadByWindows(tavrin_emu::Clock& clock) : EmulatedBus(clock) {}

    HidClassOverBus hid_class{*this};
    std::unique_ptr<HIDPlatformOps> windows = HIDWindowsPlatformOver(hid_class);

    bool set_feature(HIDHandle handle, const unsigned char* buf, size_t len) override
    {
        read_failed_ = false;
        return EmulatedBus::set_feature(handle, buf, len);
    }
    bool get_feature(HIDHandle handle, unsigned char* buf, size_t len) override
    {
        read_failed_ = !windows->get_feature(handle, buf, len);
        return !read_failed_;
    }
    unsigned long last_error() override
    {
        return read_failed_ ? windows->last_error() : EmulatedBus::last_error();
    }
    std::string error_text(unsigned long code) override
    {
        return read_failed_ ? windows->error_text(code) : EmulatedBus::error_text(code);
    }

private:
    bool read_failed_ = false;
};

TransmitterConfig current_without_report10()
{
    TransmitterConfig config;
    config.busy_after_plug_ms = 0;
    config.has_versions_report = false;
    return config;
}

const char kShortText[] =
    "the device declares feature report 3 with 11 bytes, fewer than the 21 asked for";

class WindowsFeatureTest : public CtlTest {
protected:
    void SetUp() override
    {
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
        windows_bus.unplug_all();
        TransmitterModel& model = PlugRead(*c.config);
        const HIDHandle h = windows_bus.open_exclusive(windows_bus.path(0));
        ASSERT_NE(h, HID_INVALID_HANDLE);
        std::vector<unsigned char> buf(c.asked, 0xEE);
        buf[0] = c.report;
        const bool ok = windows_bus.get_feature(h, buf.data(), buf.size());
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
        EXPECT_TRUE(std::all_of(buf.begin() + 1, buf.end(), [](unsigned char b) {
            return b == 0xEE;
        })) << "nothing written into the caller's report";
    }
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

    EXPECT_EQ(tavrin_get_err(),
              std::string("USB GetFeatureReport failed: ") + kShortText + " (error 536870913)\n");
    EXPECT_EQ(tavrin_fw_old(), 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&v)[0], 0xEE) << "record untouched";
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
    EXPECT_EQ(r.out.find("version"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("freq"), std::string::npos) << r.out;
}

}  // namespace
