// The power scan readout on whatever a transmitter answers: the input is a run of
// progress values and 63-byte report-7 chunks, answered by the emulated transmitter
// through the library. The result is the end of the scan, a channel of the band, or
// the failure value with a reason; never a read or a write outside the levels.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_session.h"
#include "tavrin.h"
#include "tavrin_pwr_internal.h"

namespace {

bool is_channel(float mhz)
{
    for (int chan = 0; chan < TAVRIN_PWR_CHANNELS; ++chan)
        if (mhz == chan2freq(chan))
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzSession session;
    if (size < 1)
        return 0;
    // First byte: how many progress values (two bytes each) come first.
    const size_t progress_count = data[0] % 8;
    size_t at = 1;
    std::vector<uint16_t> progress;
    for (size_t i = 0; i < progress_count && at + 2 <= size; ++i, at += 2)
        progress.push_back(static_cast<uint16_t>(data[at] << 8 | data[at + 1]));
    std::vector<std::vector<uint8_t>> chunks;
    while (at < size) {
        std::vector<uint8_t> chunk(63, 0);
        const size_t n = std::min<size_t>(62, size - at);
        std::memcpy(chunk.data() + 1, data + at, n);
        chunk[0] = 7;
        chunks.push_back(chunk);
        at += n;
    }

    session.tx->script_progress(progress);
    for (uint16_t value : progress) {
        const float p = tavrin_get_power_scan_progress();
        if (p != static_cast<float>(value) / 100.0f)
            std::abort();
    }
    session.tx->script_result_chunks(chunks);
    tavrin_set_err("%s", "");
    const float r = tavrin_get_power_scan_result(nullptr);
    if (r == -1.0f) {
        const char* err = tavrin_get_err();
        if (!err || !*err)
            std::abort();
    } else if (!is_channel(r) || r == chan2freq(TAVRIN_PWR_CHANNELS - 1)) {
        // Channel 205 belongs to no band and is never chosen.
        std::abort();
    }
    // Chunks the readout did not take are not left for the next input.
    session.tx->script_result_chunks({});
    session.tx->clear_log();
    return 0;
}
