// How long the library's common paths take through the emulated bus: one frequency
// change, and the once-a-second device count with a crowded HID bus.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "HIDDevice.h"
#include "emulated_bus.h"
#include "tavrin.h"

namespace {

const std::vector<uint8_t> kKeyboardLike = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
    0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01,
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,
    0xC0,
};

struct EmulatedSession {
    tavrin_emu::ManualClock clock;
    tavrin_emu::EmulatedBus bus{clock};

    explicit EmulatedSession(int other_devices)
    {
        HIDSetPlatform(&bus);
        for (int i = 0; i < other_devices; ++i)
            bus.plug_other(0x046d, static_cast<uint16_t>(0xc000 + i), kKeyboardLike);
        bus.plug_transmitter();
        tavrin_init();
    }
    ~EmulatedSession()
    {
        tavrin_done();
        HIDSetPlatform(nullptr);
    }
};

void BM_SetFrequency(benchmark::State& state)
{
    EmulatedSession session(0);
    tavrin_open(0);
    float mhz = 87.5f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavrin_set_frequency(mhz));
        mhz = mhz >= 108.0f ? 87.5f : mhz + 0.05f;
        session.bus.transmitter(0)->clear_log();
    }
}
BENCHMARK(BM_SetFrequency);

// 63 other HID interfaces and the transmitter: the whole search range.
void BM_GetDeviceList64(benchmark::State& state)
{
    EmulatedSession session(63);
    for (auto _ : state)
        benchmark::DoNotOptimize(tavrin_get_device_list());
}
BENCHMARK(BM_GetDeviceList64);

}  // namespace

BENCHMARK_MAIN();
