// The power scan analysis on its own: taking in result chunks, smoothing, band minima
// and the choice of the best channel.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tavrin_pwr_internal.h"

namespace {

// Passed where a band, or the whole scan, has no level below 255. It stands in for a channel
// number, so the result must be compared with it before it is used as an index.
constexpr int kNone = TAVRIN_PWR_NO_CHANNEL;

// Clears the whole scan before filling it, so channels past the given levels read as 0 rather than
// stack garbage. The copy has no bound of its own: levels must not hold more than
// TAVRIN_PWR_CHANNELS entries.
tavrin_pwr_scan scan_of(const std::vector<uint8_t>& levels)
{
    tavrin_pwr_scan scan;
    tavrin_pwr_clear(&scan);
    scan.count = static_cast<int>(levels.size());
    std::copy(levels.begin(), levels.end(), scan.level);
    return scan;
}

std::vector<uint8_t> smoothed(const tavrin_pwr_scan& scan)
{
    return std::vector<uint8_t>(scan.smooth, scan.smooth + scan.count);
}

// Each report is exactly as long as the device's, so reading past it is caught.
std::vector<uint8_t> result_chunk(int first, int length)
{
    // Three header bytes (report number, first channel, length) leave room for 60 levels.
    std::vector<uint8_t> report(63, 0);
    report[0] = 7;
    report[1] = static_cast<uint8_t>(first);
    report[2] = static_cast<uint8_t>(length);
    // Each level equals its channel number, so a level stored in the wrong place shows up later.
    // The second condition stops at byte 62 whatever length is claimed, which lets a test claim
    // 255 levels without overrunning the vector.
    for (int k = 0; k < length && 3 + k < 63; ++k)
        report[3 + k] = static_cast<uint8_t>(first + k);
    return report;
}

TEST(PowerScanAnalysis, SmoothingWeighsNeighboursAndUsesFewerWeightsAtTheEnds)
{
    struct Case {
        std::vector<uint8_t> levels;
        std::vector<uint8_t> expected;
    };
    // The expected values fit weights 1 2 6 2 1, divided by the sum of the weights that fall
    // inside the scan, rounded down. First value of the first case: (6*10 + 2*20 + 1*30) / 9 = 130
    // / 9 = 14. With two channels only 6 and 2 remain, so {0, 255} gives 510 / 8 = 63 and 1530 / 8
    // = 191.
    const Case cases[] = {
        {{10, 20, 30, 40, 50}, {14, 21, 30, 38, 45}},
        {{100, 100, 0, 100, 100}, {88, 81, 50, 81, 88}},
        {{255, 255, 255, 255, 255, 255}, {255, 255, 255, 255, 255, 255}},
        {{200}, {200}},
        {{0, 255}, {63, 191}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        tavrin_pwr_scan scan = scan_of(c.levels);
        tavrin_pwr_smooth(&scan);
        EXPECT_EQ(smoothed(scan), c.expected) << "count " << c.levels.size();
    }
}

TEST(PowerScanAnalysis, QuietestChannelPerBandAndOverall)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> levels;
        std::array<int, 5> band_min;
        int best;
    };
    std::vector<uint8_t> worked(206, 60);
    worked[30] = worked[100] = worked[101] = 20;

    std::vector<uint8_t> bands_1_and_3(206, 100);
    bands_1_and_3[50] = bands_1_and_3[130] = 10;

    std::vector<uint8_t> falling(206);
    for (int i = 0; i < 206; ++i)
        falling[i] = static_cast<uint8_t>(205 - i);

    // Bands are 41 channels wide: 0-40, 41-81, 82-122, 123-163 and 164-204. Channel 205 belongs to
    // none, so the falling levels give 204 although 205 is lower still. Inside a band the lower of
    // two equal channels wins; between bands the higher one does, as 130 over 50 shows.
    const Case cases[] = {
        {"two equally quiet neighbours", worked, {30, 41, 100, 123, 164}, 100},
        {"equal minima in bands 1 and 3", bands_1_and_3, {0, 50, 82, 130, 164}, 130},
        {"levels falling to the top of the band", falling, {40, 81, 122, 163, 204}, 204},
        {"a scan cut short after 50 channels", std::vector<uint8_t>(50, 40),
         {0, 41, kNone, kNone, kNone}, 41},
        {"nothing below 255", std::vector<uint8_t>(206, 255),
         {kNone, kNone, kNone, kNone, kNone}, kNone},
        {"no levels", {}, {kNone, kNone, kNone, kNone, kNone}, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tavrin_pwr_scan scan = scan_of(c.levels);
        tavrin_pwr_smooth(&scan);
        tavrin_pwr_find_band_minima(&scan);
        EXPECT_EQ(tavrin_pwr_choose_best(&scan), c.best);
        EXPECT_EQ(std::vector<int>(scan.band_min, scan.band_min + 5),
                  std::vector<int>(c.band_min.begin(), c.band_min.end()));
        EXPECT_EQ(scan.best, c.best);
    }

    // All three quiet channels have level 20, but smoothing favours the wider dip: channel 30 gets
    // (6*20 + 6*60) / 12 = 40, while 100 and 101 support each other with (8*20 + 4*60) / 12 = 33.
    tavrin_pwr_scan scan = scan_of(worked);
    tavrin_pwr_smooth(&scan);
    EXPECT_EQ(scan.smooth[30], 40);
    EXPECT_EQ(scan.smooth[100], 33);
    EXPECT_EQ(scan.smooth[101], 33);
}

TEST(PowerScanChunks, ChunksMustFollowOnWithoutGapOrOverrun)
{
    using Outcome = tavrin_pwr_chunk;
    struct Chunk {
        int first, length;
        Outcome outcome;
    };
    struct Case {
        const char* what;
        std::vector<Chunk> chunks;
        int count_after;
    };
    // A chunk is the last one when it fills channel 205 or is empty; an empty one is accepted
    // whatever its first channel. Otherwise the first channel must equal the count so far, and the
    // sum may not pass 206: 180 + 30 = 210 is refused as a whole, not cut to 26.
    const Case cases[] = {
        {"a full scan in four chunks",
         {{0, 60, Outcome::more}, {60, 60, Outcome::more}, {120, 60, Outcome::more},
          {180, 26, Outcome::last}},
         206},
        {"ended early by an empty chunk", {{0, 60, Outcome::more}, {60, 0, Outcome::last}}, 60},
        {"an empty chunk first, wherever it says it starts", {{9, 0, Outcome::last}}, 0},
        {"a gap", {{0, 60, Outcome::more}, {61, 10, Outcome::malformed}}, 60},
        {"the same chunk again", {{0, 60, Outcome::more}, {0, 60, Outcome::malformed}}, 60},
        {"more levels than a report holds", {{0, 61, Outcome::malformed}}, 0},
        {"a length byte of 255", {{0, 255, Outcome::malformed}}, 0},
        {"past channel 205",
         {{0, 60, Outcome::more}, {60, 60, Outcome::more}, {120, 60, Outcome::more},
          {180, 30, Outcome::malformed}},
         180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tavrin_pwr_scan scan;
        tavrin_pwr_clear(&scan);
        for (const Chunk& chunk : c.chunks) {
            const std::vector<uint8_t> report = result_chunk(chunk.first, chunk.length);
            EXPECT_EQ(tavrin_pwr_add_chunk(&scan, report.data()), chunk.outcome)
                << "chunk at " << chunk.first;
        }
        // A refused chunk leaves the count where the last good one put it, so the levels below it
        // remain usable.
        EXPECT_EQ(scan.count, c.count_after);
        for (int i = 0; i < scan.count; ++i)
            ASSERT_EQ(scan.level[i], i) << "channel " << i;
        for (int i = scan.count; i < TAVRIN_PWR_CHANNELS; ++i)
            ASSERT_EQ(scan.level[i], 0) << "channel " << i << " written by a refused chunk";
    }
}

TEST(PowerScanAnalysis, ChannelFrequencies)
{
    EXPECT_FLOAT_EQ(chan2freq(0), 87.5f);
    EXPECT_FLOAT_EQ(chan2freq(100), 97.5f);
    EXPECT_FLOAT_EQ(chan2freq(204), 107.9f);
    EXPECT_FLOAT_EQ(chan2freq(205), 108.0f);
}

}  // namespace
