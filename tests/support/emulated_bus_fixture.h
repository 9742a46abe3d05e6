// The fixture that the tests of the library, tavrinctl and the window start from: an
// emulated bus, whose clock moves only when the test moves it, selected as the HID
// platform, and the access library reset around each test. Tests plug in the sane
// transmitter, or a copy of it changed in the one field they are about.
#ifndef TAVRIN_TESTS_EMULATED_BUS_FIXTURE_H
#define TAVRIN_TESTS_EMULATED_BUS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "emulated_bus.h"
#include "emulated_transmitter.h"
#include "library_reset.h"

class EmulatedBusTest : public testing::Test {
protected:
    void SetUp() override { reset_library(&bus); }
    void TearDown() override
    {
        // A test's hook must not see the reports of the session closing.
        bus.after_exchange = nullptr;
        end_library();
    }

    // A current transmitter (firmware 0.9, every report) with the emulator's settings,
    // busy for a while after it is plugged in, as a real one is.
    static inline const tavrin_emu::TransmitterConfig kSane{};

    // The sane transmitter ready from the start, so that no test waits out its start-up.
    static tavrin_emu::TransmitterConfig Idle()
    {
        tavrin_emu::TransmitterConfig config = kSane;
        config.busy_after_plug_ms = 0;
        return config;
    }
    // An idle transmitter whose firmware is major.minor.
    static tavrin_emu::TransmitterConfig Firmware(uint8_t major, uint8_t minor)
    {
        tavrin_emu::TransmitterConfig config = Idle();
        config.versions[0] = major;
        config.versions[1] = minor;
        return config;
    }

    // Plugs a transmitter in and returns its model.
    tavrin_emu::TransmitterModel& Plug(const tavrin_emu::TransmitterConfig& config = Idle())
    {
        return *bus.transmitter(bus.plug_transmitter(config));
    }

    // From now on every exchange on the bus is added to `seen`, and `fault` runs after
    // exchange number n, counting from 1, with the number of the device it crossed; with
    // n 0 it runs at once, with device number 0.
    void FaultAfterExchange(int n, const std::function<void(int number)>& fault,
                            std::vector<tavrin_emu::ReportRecord>& seen)
    {
        bus.after_exchange = [&seen, n, fault, count = 0](
                                 int number, const tavrin_emu::ReportRecord& record) mutable {
            seen.push_back(record);
            if (++count == n && fault)
                fault(number);
        };
        if (n == 0 && fault)
            fault(0);
    }

    // Refuses the report of `record` on each of the library's three tries.
    static void RefuseEveryTry(tavrin_emu::TransmitterModel& tx,
                               const tavrin_emu::ReportRecord& record)
    {
        const uint8_t id = record.bytes.at(0);
        if (record.kind == tavrin_emu::ReportRecord::Set)
            tx.fail_set(id, 3);
        else
            tx.fail_get(id, 3);
    }

    tavrin_emu::ManualClock clock;
    tavrin_emu::EmulatedBus bus{clock};
};

#endif
