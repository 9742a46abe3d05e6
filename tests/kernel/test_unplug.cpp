// A transmitter pulled out while a command is on its way, and in the middle of a power
// scan and of its readout: the library fails the exchange with the transport's I/O
// code, tavrin_connected answers 0 afterwards, and nothing is left behind.
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "kernel_fixture.h"

namespace kernel_tests {
namespace {

using tavrin_emu::BusRequest;

// The request that was waiting fails with EIO under uhid and EPROTO on USB; the library
// tries again and tells the reason of its last try, when the device is gone.
const char kSetFailed[] = "USB SetFeatureReport failed: No such device (error 19)\n";
const char kGetFailed[] = "USB GetFeatureReport failed: No such device (error 19)\n";

std::string rds_text_of(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += static_cast<char>('A' + i % 26);
    return text;
}

class Unplug : public KernelTest {
protected:
    // Pulls the transmitter out when the `occurrence`-th request for `report_id` in
    // that direction reaches it, before it is answered.
    void unplug_at(bool set, uint8_t report_id, int occurrence) {
        seen_ = 0;
        bus.unplug_before_answer = [=](const BusRequest& r) {
            return r.set == set && r.report_id == report_id && ++seen_ == occurrence;
        };
    }

    // What the transmitter accepted before it went.
    void record_exchanges() {
        bus.after_exchange = [this](int, const ReportRecord& r) {
            std::lock_guard<std::mutex> lock(accepted_mu_);
            if (r.ok)
                accepted_.push_back(r.bytes);
        };
    }

    size_t accepted_count() {
        std::lock_guard<std::mutex> lock(accepted_mu_);
        return accepted_.size();
    }

    void expect_gone(int n, const std::string& node) {
        EXPECT_FALSE(bus.present(n));
        EXPECT_FALSE(node_exists(node)) << node << " is still there";
        EXPECT_EQ(tavrin_connected(), 0);
        tavrin_close();
        EXPECT_EQ(tavrin_get_device_list(), 0);
    }

    std::atomic<int> seen_{0};
    std::mutex accepted_mu_;
    std::vector<Bytes> accepted_;  // written on the serving thread
};

struct MidCommandCase {
    const char* what;
    bool set;
    uint8_t report_id;
    int occurrence;
    std::function<bool()> command_fails;  // true when the command reported the failure
    const char* error;
    size_t accepted;                      // reports the transmitter took before it went
};

TEST_P(Unplug, InTheMiddleOfACommand) {
    const MidCommandCase cases[] = {
        {"RDS text, while its second chunk waits for the answer", true, 4, 2,
         [] { return tavrin_set_rds_str(rds_text_of(96).c_str()) == -1; }, kSetFailed, 1},
        {"information, while the read waits for the answer", false, 3, 1, [] {
             tavrin_info info{};
             info.freq = 4242;
             return tavrin_get_info(&info) == -1 && info.freq == 4242;
         },
         kGetFailed, 0},
        {"frequency, while the report waits for the answer", true, 1, 1,
         [] { return tavrin_set_frequency(99.0f) == 0.0f; }, kSetFailed, 0},
    };
    for (const MidCommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        accepted_.clear();
        int n = plug();
        ASSERT_GE(n, 0);
        std::string node = bus.hidraw_path(n);
        ASSERT_EQ(tavrin_open(0), 0) << tavrin_get_err();
        tavrin_set_err("%s", "");
        unplug_at(c.set, c.report_id, c.occurrence);
        record_exchanges();

        EXPECT_TRUE(c.command_fails());
        EXPECT_STREQ(tavrin_get_err(), c.error);
        EXPECT_EQ(accepted_count(), c.accepted);
        bus.unplug_before_answer = nullptr;
        bus.after_exchange = nullptr;
        expect_gone(n, node);
    }
}

TEST_P(Unplug, InTheMiddleOfAPowerScan) {
    TransmitterConfig c = quick_config();
    c.scan_ms_per_channel = 50;  // about ten seconds: long enough to be pulled out during it
    int n = plug(c);
    ASSERT_GE(n, 0);
    std::string node = bus.hidraw_path(n);
    ASSERT_EQ(tavrin_open(0), 0) << tavrin_get_err();
    ASSERT_EQ(tavrin_start_power_scan(), 0) << tavrin_get_err();
    ASSERT_TRUE(model(n, [](TransmitterModel& m) { return m.scanning(); }));
    EXPECT_GT(tavrin_get_power_scan_progress(), 0.0f) << tavrin_get_err();

    bus.unplug(n);
    EXPECT_EQ(tavrin_get_power_scan_progress(), 0.0f);
    EXPECT_STREQ(tavrin_get_err(), kGetFailed);

    std::string path = "/tmp/tavrin-kernel-unplugged-" + std::to_string(getpid()) + ".dat";
    EXPECT_EQ(tavrin_get_power_scan_result(path.c_str()), -1.0f);
    EXPECT_STREQ(tavrin_get_err(), kGetFailed);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a data file was written";
    expect_gone(n, node);
}

TEST_P(Unplug, InTheMiddleOfThePowerScanReadout) {
    int n = plug();
    ASSERT_GE(n, 0);
    std::string node = bus.hidraw_path(n);
    ASSERT_EQ(tavrin_open(0), 0) << tavrin_get_err();
    ASSERT_EQ(tavrin_start_power_scan(), 0) << tavrin_get_err();
    for (int polls = 0; tavrin_get_power_scan_progress() > 0.0f; ++polls)
        ASSERT_LT(polls, 100000) << "the scan never ended";

    unplug_at(false, 7, 3);
    std::string path = "/tmp/tavrin-kernel-readout-" + std::to_string(getpid()) + ".dat";
    EXPECT_EQ(tavrin_get_power_scan_result(path.c_str()), -1.0f);
    EXPECT_STREQ(tavrin_get_err(), kGetFailed);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a data file was written";
    bus.unplug_before_answer = nullptr;
    expect_gone(n, node);
}

KERNEL_TEST_SUITE(Unplug);

}  // namespace
}  // namespace kernel_tests
