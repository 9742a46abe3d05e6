// The fixture of the tests that run inside the test machine: emulated transmitters
// served through /dev/uhid or as USB devices on dummy_hcd's virtual bus, and the access
// library on the default Linux platform (hidraw and libudev), so every report crosses
// the kernel's HID core, and for USB the USB HID driver and a control transfer. Every
// test runs once with each kind of transmitter.
#ifndef TAVRIN_TESTS_KERNEL_FIXTURE_H
#define TAVRIN_TESTS_KERNEL_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HIDDevice.h"
#include "library_reset.h"
#include "tavrin.h"
#include "tavrin_internal.h"
#include "uhid_bus.h"
#include "usb_bus.h"

namespace kernel_tests {

using tavrin_emu::ReportRecord;
using tavrin_emu::TransmitterConfig;
using tavrin_emu::TransmitterModel;
using Bytes = std::vector<uint8_t>;

// Ready at once and quick to scan, so that tests wait for nothing.
inline TransmitterConfig quick_config()
{
    TransmitterConfig c;
    c.busy_after_plug_ms = 0;
    c.scan_ms_per_channel = 1;
    return c;
}

// A vendor-defined device with one 8-byte input report: something else on the bus.
inline Bytes other_descriptor()
{
    return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
            0x00, 0x75, 0x08, 0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0xC0};
}

inline bool node_exists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// A text's chunks of report 4 and its closing report come one after the other: any other
// report between them would be another program's, mixed into the text. Empty when none.
inline std::string mixed_into_a_text(const std::vector<ReportRecord>& log)
{
    bool in_text = false;
    for (size_t i = 0; i < log.size(); ++i) {
        const ReportRecord& r = log[i];
        const bool rds = r.kind == ReportRecord::Set && !r.bytes.empty() && r.bytes[0] == 4;
        if (in_text && !rds)
            return "report " + std::to_string(r.bytes.empty() ? -1 : r.bytes[0]) +
                   " in the middle of a text, at exchange " + std::to_string(i);
        if (rds)
            in_text =
                !std::all_of(r.bytes.begin() + 1, r.bytes.end(), [](uint8_t b) { return b == 0; });
    }
    return "";
}

// How the emulated devices reach the kernel.
enum class Kind { Uhid, Usb };

inline std::string kind_name(const ::testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::Uhid ? "uhid" : "usb";
}

inline std::unique_ptr<tavrin_emu::KernelBus> make_bus(Kind kind, tavrin_emu::Clock& clock)
{
    if (kind == Kind::Usb)
        return std::make_unique<tavrin_emu::UsbBus>(clock);
    return std::make_unique<tavrin_emu::UhidBus>(clock);
}

class KernelTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        if (GetParam() == Kind::Uhid)
            ASSERT_EQ(access("/dev/uhid", W_OK), 0)
                << "these tests need /dev/uhid: they run inside the test machine (make "
                   "test-kernel)";
        else
            ASSERT_EQ(access("/sys/class/udc/dummy_udc.0", F_OK), 0)
                << "these tests need dummy_hcd's virtual USB bus: they run inside the test "
                   "machine (make test-kernel)";
        reset_library(nullptr);
    }

    void TearDown() override
    {
        end_library();
        bus.unplug_before_answer = nullptr;
        bus.after_exchange = nullptr;
        bus.unplug_all();
    }

    int plug(const TransmitterConfig& config = quick_config())
    {
        std::string error;
        int n = bus.plug_transmitter(config, &error);
        EXPECT_GE(n, 0) << error;
        return n;
    }

    int plug_other(uint16_t vid, uint16_t pid)
    {
        std::string error;
        int n = bus.plug_other(vid, pid, other_descriptor(), &error);
        EXPECT_GE(n, 0) << error;
        return n;
    }

    // Reads a transmitter's model while its requests wait.
    template <class F>
    auto model(int number, F f) -> decltype(f(std::declval<TransmitterModel&>()))
    {
        decltype(f(std::declval<TransmitterModel&>())) result{};
        bool found = bus.with_transmitter(number, [&](TransmitterModel& m) { result = f(m); });
        EXPECT_TRUE(found) << "no transmitter " << number;
        return result;
    }

    std::vector<Bytes> sent(int number, uint8_t report_id)
    {
        return model(number, [&](TransmitterModel& m) { return m.sent(report_id); });
    }

    std::vector<ReportRecord> log(int number)
    {
        return model(number, [](TransmitterModel& m) { return m.log(); });
    }

    void clear_log(int number)
    {
        bus.with_transmitter(number, [](TransmitterModel& m) { m.clear_log(); });
    }

    tavrin_emu::SystemClock clock;
    std::unique_ptr<tavrin_emu::KernelBus> bus_owner = make_bus(GetParam(), clock);
    tavrin_emu::KernelBus& bus = *bus_owner;
};

}  // namespace kernel_tests

// Runs every test of a suite with the uhid and with the USB transmitter.
#define KERNEL_TEST_SUITE(suite)                                                                   \
    INSTANTIATE_TEST_SUITE_P(On, suite,                                                            \
                             ::testing::Values(kernel_tests::Kind::Uhid, kernel_tests::Kind::Usb), \
                             kernel_tests::kind_name)

#endif
