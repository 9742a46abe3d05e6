// Test fixtures: the transport runs on a fresh emulated bus with a clock the test drives.
#ifndef TAVRIN_TESTS_EMULATED_SESSION_H
#define TAVRIN_TESTS_EMULATED_SESSION_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HIDDevice.h"
#include "emulated_bus.h"
#include "emulated_transmitter.h"
#include "tavrin.h"
#include "tavrin_internal.h"

class EmulatedBusTest : public testing::Test {
protected:
    void SetUp() override { HIDSetPlatform(&bus); }
    void TearDown() override { HIDSetPlatform(nullptr); }

    // Plugs a transmitter and returns its model.
    tavrin_emu::TransmitterModel& plug(const tavrin_emu::TransmitterConfig& config = {})
    {
        return *bus.transmitter(bus.plug_transmitter(config));
    }

    // The last report of an identifier that the transmitter accepted.
    static std::vector<uint8_t> last_sent(const tavrin_emu::TransmitterModel& model, uint8_t id)
    {
        auto reports = model.sent(id);
        return reports.empty() ? std::vector<uint8_t>() : reports.back();
    }

    tavrin_emu::ManualClock clock;
    tavrin_emu::EmulatedBus bus{clock};
};

// The access library's session on the emulated bus, fresh for every test: no error
// text, no memory of earlier firmware, a new session record.
class LibraryTest : public EmulatedBusTest {
protected:
    void SetUp() override
    {
        EmulatedBusTest::SetUp();
        tavrin_reset_fw_old_for_tests();
        tavrin_set_err("%s", "");
        tavrin_init();
    }
    void TearDown() override
    {
        bus.after_exchange = nullptr;
        tavrin_done();
        EmulatedBusTest::TearDown();
    }

    // Plugs a transmitter and opens the session on it.
    tavrin_emu::TransmitterModel& open(const tavrin_emu::TransmitterConfig& config = {})
    {
        tavrin_emu::TransmitterModel& tx = plug(config);
        EXPECT_EQ(tavrin_open(0), 0) << tavrin_get_err();
        return tx;
    }
};

#endif
