// Test fixture: the transport runs on a fresh emulated bus with a clock the test drives.
#ifndef TAVRIN_TESTS_EMULATED_SESSION_H
#define TAVRIN_TESTS_EMULATED_SESSION_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HIDDevice.h"
#include "emulated_bus.h"
#include "emulated_transmitter.h"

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

#endif
