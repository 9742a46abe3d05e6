// The library's steps that the window runs, each beside a reference in the same run:
// one command exchange through the library against the same report handed to the
// emulated bus directly, the analysis of a 206-level power scan, the word wrap of a
// 96-character RDS text, and the transmitter search among 64 HID interfaces against
// the bus's own listing of them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HIDDevice.h"
#include "emulated_bus.h"
#include "tavrin.h"
#include "tavrin_pwr_internal.h"
#include "tavrin_rds_internal.h"

namespace {

const std::vector<uint8_t> kKeyboardLike = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
    0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01,
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,
    0xC0,
};

struct Session {
    tavrin_emu::ManualClock clock;
    tavrin_emu::EmulatedBus bus{clock};
    explicit Session(int others, bool transmitter = true)
    {
        HIDSetPlatform(&bus);
        for (int i = 0; i < others; ++i)
            bus.plug_other(0x046d, static_cast<uint16_t>(0xc000 + i), kKeyboardLike);
        if (transmitter)
            bus.plug_transmitter();
        tavrin_init();
    }
    ~Session()
    {
        tavrin_done();
        HIDSetPlatform(nullptr);
    }
};

void BM_Exchange(benchmark::State& state)
{
    Session s(0);
    tavrin_open(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavrin_set_frequency(99.5f));
        s.bus.transmitter(0)->clear_log();
    }
}
BENCHMARK(BM_Exchange);

void BM_ExchangeReference_BusAlone(benchmark::State& state)
{
    Session s(0);
    HIDHandle h = s.bus.open_exclusive(s.bus.path(0));
    const unsigned char report[3] = {1, 0x26, 0xDE};
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.bus.set_feature(h, report, sizeof report));
        s.bus.transmitter(0)->clear_log();
    }
    s.bus.close(h);
}
BENCHMARK(BM_ExchangeReference_BusAlone);

void BM_PowerScanAnalysis206(benchmark::State& state)
{
    tavrin_pwr_scan scan;
    tavrin_pwr_clear(&scan);
    scan.count = TAVRIN_PWR_CHANNELS;
    for (int i = 0; i < TAVRIN_PWR_CHANNELS; ++i)
        scan.level[i] = static_cast<uint8_t>(40 + (i * 37) % 60);
    for (auto _ : state) {
        tavrin_pwr_smooth(&scan);
        tavrin_pwr_find_band_minima(&scan);
        benchmark::DoNotOptimize(tavrin_pwr_choose_best(&scan));
    }
}
BENCHMARK(BM_PowerScanAnalysis206);

void BM_WordWrap96(benchmark::State& state)
{
    const std::string text =
        "Radio Tavrin live from the car park: the evening show with news, weather and "
        "the best of 1969";
    for (auto _ : state)
        benchmark::DoNotOptimize(tavrin_rds_wrap_frames(text.c_str()));
}
BENCHMARK(BM_WordWrap96);

void BM_GetDeviceList64(benchmark::State& state)
{
    Session s(63);
    for (auto _ : state)
        benchmark::DoNotOptimize(tavrin_get_device_list());
}
BENCHMARK(BM_GetDeviceList64);

void BM_GetDeviceListReference_BusListing64(benchmark::State& state)
{
    Session s(63);
    for (auto _ : state) {
        uint16_t vid, pid;
        for (const std::string& path : s.bus.list_interfaces())
            benchmark::DoNotOptimize(s.bus.identify(path, &vid, &pid));
    }
}
BENCHMARK(BM_GetDeviceListReference_BusListing64);

}  // namespace

BENCHMARK_MAIN();
