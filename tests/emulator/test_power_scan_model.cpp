// The power scan of the transmitter model over emulated time: reports 5, 6 and 7, the
// chunked readout, scripted chunks, and the default spectrum the scan measures.
#include <gtest/gtest.h>

#include <algorithm>

#include "emulated_transmitter.h"
#include "report_helpers.h"

using namespace tavrin_emu;
using namespace tavrin_test;

namespace {

// With no busy period after plugging, a non-zero busy byte in these tests can come from the scan
// alone.
const TransmitterConfig kFixture = [] {
    TransmitterConfig c;
    c.busy_after_plug_ms = 0;
    c.scan_ms_per_channel = 25;
    return c;
}();

// A full scan measures 206 channels at 25 ms each, 5150 ms in all. The channels run from 87.50 to
// 108.00 MHz in steps of 0.10 MHz.
constexpr uint64_t kScanMs = 206 * 25;

// Asks report 6 for the channel being measured, in units of 0.01 MHz and high byte first; 0 means
// that no scan is running. A refused request gives 0xFFFF, which matches no expected value, so the
// caller's check fails as well.
uint16_t progress(TransmitterModel& model) {
    Bytes r = get(model, 6, 63);
    EXPECT_FALSE(r.empty());
    return r.empty() ? 0xFFFF : uint16_t(r[1] << 8 | r[2]);
}

// One answer to report 7. The count is the length byte as received, so it can be larger than the
// number of levels kept.
struct Chunk {
    int first;
    int count;
    Bytes levels;
};

// Reads the next chunk and thereby moves the model's readout forward, so calling it twice gives
// two different chunks.
Chunk read_chunk(TransmitterModel& model) {
    Bytes r = get(model, 7, 63);
    EXPECT_FALSE(r.empty());
    if (r.empty()) return {-1, -1, {}};
    // The 63 bytes leave room for 60 levels after the three header bytes. Without the limit, a
    // larger length byte would make the copy run past the end of the buffer.
    return {r[1], r[2], Bytes(r.begin() + 3, r.begin() + 3 + std::min<int>(r[2], 60))};
}

class ScanTest : public ::testing::Test {
protected:
    ManualClock clock;
};

TEST_F(ScanTest, NoProgressAndNoResultsBeforeAnyScan) {
    TransmitterModel model(kFixture, clock);
    // Comparing with a zero-filled report checks every byte, because get() fills its request with
    // 0xEE.
    EXPECT_EQ(get(model, 6, 63), report(6, 63));
    EXPECT_EQ(get(model, 7, 63), report(7, 63));
    EXPECT_FALSE(model.scanning());
}

// One scan started at 0, observed at growing times; the busy byte is byte 4 of report 3.
TEST_F(ScanTest, ProgressFollowsTheChannelBeingMeasured) {
    struct Case { uint64_t at_ms; uint16_t progress; uint8_t busy; };
    // The channel is 8750 plus 10 for each full 25 ms. At 1000 ms that is 40 steps, so 9150; at
    // 5124 ms it is 204 steps, so 10790; at 5125 ms the last channel, 10800, begins. At 5150 ms
    // the scan is over and progress drops to 0.
    const Case cases[] = {
        {0, 8750, kBusyScanning},          {24, 8750, kBusyScanning},
        {25, 8760, kBusyScanning},         {1000, 9150, kBusyScanning},
        {kScanMs - 26, 10790, kBusyScanning}, {kScanMs - 25, 10800, kBusyScanning},
        {kScanMs - 1, 10800, kBusyScanning}, {kScanMs, 0, 0},
        {kScanMs + 60000, 0, 0},
    };
    TransmitterModel model(kFixture, clock);
    EXPECT_TRUE(set(model, {5, 0}));
    uint64_t now = 0;
    for (const Case& c : cases) {
        // The table holds absolute times and the clock moves by differences, so the rows must stay
        // in ascending order: the subtraction is unsigned and would wrap.
        clock.advance(c.at_ms - now);
        now = c.at_ms;
        EXPECT_EQ(progress(model), c.progress) << "at " << c.at_ms << " ms";
        EXPECT_EQ(get(model, 3, 11)[4], c.busy) << "at " << c.at_ms << " ms";
        EXPECT_EQ(model.scanning(), c.progress != 0);
    }
}

TEST_F(ScanTest, StartNeedsByte1Zero) {
    TransmitterModel model(kFixture, clock);
    EXPECT_FALSE(set(model, {5, 1}));
    EXPECT_FALSE(model.scanning());
    EXPECT_EQ(progress(model), 0);
}

TEST_F(ScanTest, StartDuringAScanStartsAgain) {
    TransmitterModel model(kFixture, clock);
    set(model, {5, 0});
    // By now the first scan has reached 9150, so reading 8750 afterwards proves that the second
    // start took effect.
    clock.advance(1000);
    set(model, {5, 0});
    EXPECT_EQ(progress(model), 8750);
}

TEST_F(ScanTest, NoResultsWhileScanning) {
    TransmitterModel model(kFixture, clock);
    set(model, {5, 0});
    // One millisecond before the end. No partial levels are handed out, even though most channels
    // have been measured.
    clock.advance(kScanMs - 1);
    Chunk c = read_chunk(model);
    EXPECT_EQ(c.count, 0);
}

// The readout in chunks of the configured size (clamped to 1..60): consecutive,
// exactly the spectrum, then chunks of length 0.
TEST_F(ScanTest, ResultsComeInConsecutiveChunks) {
    struct Case { int requested, effective; };
    const Case cases[] = {{60, 60}, {48, 48}, {7, 7}, {1, 1}, {100, 60}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("chunk size " + std::to_string(c.requested));
        TransmitterConfig config = kFixture;
        config.result_chunk_levels = c.requested;
        // The clock keeps running from case to case, which is harmless because a scan is timed
        // from its own start report.
        TransmitterModel model(config, clock);
        set(model, {5, 0});
        clock.advance(kScanMs);
        int next = 0, chunks = 0;
        while (next < kChannels) {
            Chunk chunk = read_chunk(model);
            // The last chunk holds what is left: with 60 per chunk the sizes are 60, 60, 60 and
            // 26.
            int count = std::min(c.effective, kChannels - next);
            // These two checks must abort the test: after a wrong or empty chunk the loop would
            // otherwise go on comparing out of step.
            ASSERT_EQ(chunk.first, next);
            ASSERT_EQ(chunk.count, count);
            EXPECT_EQ(chunk.levels, Bytes(config.spectrum.begin() + next,
                                          config.spectrum.begin() + next + count));
            next += count;
            ++chunks;
        }
        // Rounds the division up: 206 levels in chunks of 60 make 265 / 60 = 4 chunks, and in
        // chunks of 7 they make 212 / 7 = 30.
        EXPECT_EQ(chunks, (kChannels + c.effective - 1) / c.effective);
        // Reads past the end twice, since the readout must stay at its end and not wrap round to
        // channel 0.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(read_chunk(model).count, 0);
    }
}

TEST_F(ScanTest, ChunkBytesOfTheFirstReadout) {
    TransmitterConfig config = kFixture;
    // Each level equals its channel number, so a readout shifted by even one channel shows.
    for (int i = 0; i < kChannels; ++i) config.spectrum[i] = uint8_t(i);
    TransmitterModel model(config, clock);
    set(model, {5, 0});
    clock.advance(kScanMs);
    Bytes expected = report(7, 63, {0, 60});
    for (int i = 0; i < 60; ++i) expected[3 + i] = uint8_t(i);
    EXPECT_EQ(get(model, 7, 63), expected);
}

TEST_F(ScanTest, NewScanRestartsTheReadout) {
    TransmitterModel model(kFixture, clock);
    set(model, {5, 0});
    clock.advance(kScanMs);
    // The two reads move the readout to channel 120. The new scan must take it back to 0 and must
    // not serve the old levels while it runs.
    read_chunk(model);
    read_chunk(model);
    set(model, {5, 0});
    EXPECT_EQ(read_chunk(model).count, 0);
    clock.advance(kScanMs);
    Chunk c = read_chunk(model);
    EXPECT_EQ(c.first, 0);
    EXPECT_EQ(c.count, 60);
}

TEST_F(ScanTest, ZeroMillisecondsPerChannelEndsAtOnce) {
    TransmitterConfig config = kFixture;
    config.scan_ms_per_channel = 0;
    TransmitterModel model(config, clock);
    set(model, {5, 0});
    EXPECT_EQ(progress(model), 0);
    // The results are ready without the clock moving at all.
    EXPECT_EQ(read_chunk(model).count, 60);
}

TEST_F(ScanTest, ReplugEndsTheScanAndForgetsItsLevels) {
    TransmitterModel model(kFixture, clock);
    set(model, {5, 0});
    // Four channels into the scan, so there is something to forget.
    clock.advance(100);
    model.replug();
    EXPECT_EQ(progress(model), 0);
    EXPECT_EQ(read_chunk(model).count, 0);
}

TEST_F(ScanTest, ScriptedChunksComeFirstThenTheRegularOnes) {
    TransmitterModel model(kFixture, clock);
    set(model, {5, 0});
    clock.advance(kScanMs);
    // Channels 200 to 259 would lie beyond the last channel, 205. The model passes a scripted
    // chunk on unchecked, which lets a test give the host a chunk it has to reject.
    Bytes beyond_the_band = report(7, 63, {200, 60});
    Bytes short_script = {7, 0, 3, 1, 2, 3};
    model.script_result_chunks({beyond_the_band, short_script});
    EXPECT_EQ(get(model, 7, 63), beyond_the_band);
    // The script has 6 bytes and the answer is filled up with zeros to the full 63.
    EXPECT_EQ(get(model, 7, 63), report(7, 63, {0, 3, 1, 2, 3}));
    Chunk regular = read_chunk(model);
    // The scripted chunks did not move the regular readout, which still begins at channel 0.
    EXPECT_EQ(regular.first, 0);
    EXPECT_EQ(regular.count, 60);
}

TEST_F(ScanTest, InjectedFailureOfAResultReadKeepsItsChunk) {
    TransmitterModel model(kFixture, clock);
    set(model, {5, 0});
    clock.advance(kScanMs);
    model.fail_get(7, 1);
    EXPECT_TRUE(get(model, 7, 63).empty());
    // The failed read did not use up its chunk, so a host that retries misses no channels.
    EXPECT_EQ(read_chunk(model).first, 0);
}

// The power scan's choice of the access library: smoothing 1 2 6 2 1, the first
// strictly lowest channel of each of five bands of 41, the highest band among equal
// minima.
std::array<int, kChannels> smooth(const Spectrum& level) {
    const int weights[] = {1, 2, 6, 2, 1};
    std::array<int, kChannels> s{};
    for (int i = 0; i < kChannels; ++i) {
        int sum = 0, weight = 0;
        for (int k = -2; k <= 2; ++k) {
            // Neighbours outside the band are left out and their weight is not counted, so the
            // edges are not pulled down. Channel 0 is divided by 6 + 2 + 1 = 9, an inner channel
            // by 12.
            if (i + k < 0 || i + k >= kChannels) continue;
            sum += weights[k + 2] * level[i + k];
            weight += weights[k + 2];
        }
        s[i] = sum / weight;
    }
    return s;
}

std::array<int, 5> band_minima(const std::array<int, kChannels>& s) {
    std::array<int, 5> minima{};
    for (int b = 0; b < 5; ++b) {
        // The default spectrum stays at or below 240, and so do its weighted means, so the first
        // channel of each band replaces this start value.
        int lowest = 255;
        // Five bands of 41 cover channels 0 to 204. Channel 205 is smoothed but never chosen.
        for (int i = 41 * b; i < 41 * b + 41; ++i) {
            // The strict comparison keeps the first of several equal channels within a band.
            if (s[i] < lowest) {
                lowest = s[i];
                minima[b] = i;
            }
        }
    }
    return minima;
}

TEST(DefaultSpectrum, IsTheSameEveryTime) { EXPECT_EQ(default_spectrum(), default_spectrum()); }

TEST(DefaultSpectrum, QuietestChannelIsClearlyTheBest) {
    std::array<int, kChannels> s = smooth(default_spectrum());
    std::array<int, 5> minima = band_minima(s);
    // The bands are visited upwards and the comparison below accepts equality, so the highest band
    // wins among equal minima.
    int best = minima[0];
    for (int m : minima)
        if (s[m] <= s[best]) best = m;
    // 102.80 MHz is 153 steps of 0.10 above 87.50, which puts it in the fourth band, channels 123
    // to 163.
    EXPECT_EQ(best, kDefaultQuietestChannel);  // 102.80 MHz
    for (int m : minima) {
        if (m == best) continue;
        // The margin of 10 smoothed levels keeps the choice clear of ties and rounding.
        EXPECT_GE(s[m], s[best] + 10) << "band minimum at channel " << m;
    }
}

TEST(DefaultSpectrum, FloorAndStations) {
    Spectrum level = default_spectrum();
    int stations = 0, floor_channels = 0;
    for (int i = 0; i < kChannels; ++i) {
        EXPECT_LE(level[i], 240);
        // A peak is strictly higher than its neighbours, and a channel at either end is compared
        // with its single neighbour. A plateau of equal levels therefore counts as no station.
        bool peak = (i == 0 || level[i] > level[i - 1]) &&
                    (i == kChannels - 1 || level[i] > level[i + 1]);
        if (peak && level[i] >= 150) ++stations;
        if (level[i] >= 20 && level[i] <= 40) ++floor_channels;
    }
    EXPECT_GE(stations, 5);
    EXPECT_LE(stations, 8);
    // More than 103 of the 206 channels must lie on the quiet floor between 20 and 40.
    EXPECT_GT(floor_channels, kChannels / 2);
}

}  // namespace
