// The power scan: the transmitter measures the level on every channel of the band;
// the host starts it, follows its progress, reads the levels, smooths them, picks the
// quietest channel of each band and of all, and saves everything for plotting.
#include <cstdio>
#include <cstring>
#include <string>

#include "tavrin.h"
#include "tavrin_pwr_internal.h"

const int filter_coeff[5] = {1, 2, 6, 2, 1};

namespace {

constexpr int kReportStart = 5;
constexpr int kReportProgress = 6;
constexpr int kReportResult = 7;
constexpr int kLongReportLength = 63;

bool is_band_min(const tavrin_pwr_scan* scan, int chan)
{
    const int band = chan / TAVRIN_PWR_BAND_CHANNELS;
    return band < TAVRIN_PWR_BANDS && scan->band_min[band] == chan;
}

// The result chunks come from the device: each is checked before it touches the
// record, so a confused transmitter can neither write past the levels nor keep the
// readout going forever (every accepted chunk moves `count` forward).
int read_levels(tavrin_pwr_scan* scan)
{
    tavrin_pwr_clear(scan);
    for (;;) {
        unsigned char buf[kLongReportLength] = {};
        buf[0] = kReportResult;
        if (tavrin_get_report(buf, kLongReportLength) != 0)
            return -1;
        switch (tavrin_pwr_add_chunk(scan, buf)) {
        case tavrin_pwr_chunk::more:
            break;
        case tavrin_pwr_chunk::last:
            return 0;
        case tavrin_pwr_chunk::malformed:
            tavrin_set_err("Power Scan result chunk outside the format: first channel %u, "
                           "%u levels, %d levels received before\n",
                           buf[1], buf[2], scan->count);
            return -1;
        }
    }
}

}  // namespace

// The data file's lines; false when a write failed (a full disk shows only when the
// buffered lines are written out, so the stream is flushed here).
bool tavrin_pwr_write_lines(const tavrin_pwr_scan* scan, std::FILE* f)
{
    for (int chan = 0; chan < scan->count; ++chan) {
        std::fprintf(f, "%.2f %u %u", static_cast<double>(chan2freq(chan)),
                     static_cast<unsigned>(scan->level[chan]),
                     static_cast<unsigned>(scan->smooth[chan]));
        if (is_band_min(scan, chan))
            std::fputs(" 1", f);
        if (chan == scan->best)
            std::fputs(" 1", f);
        std::fputc('\n', f);
    }
    return std::fflush(f) == 0 && !std::ferror(f);
}

int tavrin_pwr_file_error(const char* why)
{
    tavrin_set_err("Cannot create Power Scan plot file: %s\n", why);
    return -1;
}

float chan2freq(int chan)
{
    return static_cast<float>(chan * 10 + TAVRIN_FREQ_MIN) / 100.0f;
}

void tavrin_pwr_clear(tavrin_pwr_scan* scan)
{
    std::memset(scan, 0, sizeof *scan);
    for (int& chan : scan->band_min)
        chan = TAVRIN_PWR_NO_CHANNEL;
    scan->best = TAVRIN_PWR_NO_CHANNEL;
}

tavrin_pwr_chunk tavrin_pwr_add_chunk(tavrin_pwr_scan* scan, const unsigned char* report)
{
    const int first = report[1];
    const int length = report[2];
    if (length == 0)
        return tavrin_pwr_chunk::last;
    if (first != scan->count || length > TAVRIN_PWR_CHUNK_LEVELS ||
        first + length > TAVRIN_PWR_CHANNELS)
        return tavrin_pwr_chunk::malformed;
    std::memcpy(scan->level + first, report + 3, static_cast<size_t>(length));
    scan->count += length;
    return scan->count == TAVRIN_PWR_CHANNELS ? tavrin_pwr_chunk::last : tavrin_pwr_chunk::more;
}

void tavrin_pwr_smooth(tavrin_pwr_scan* scan)
{
    for (int i = 0; i < scan->count; ++i) {
        int sum = 0;
        int weights = 0;
        for (int k = -2; k <= 2; ++k) {
            const int j = i + k;
            if (j < 0 || j >= scan->count)
                continue;
            sum += filter_coeff[k + 2] * scan->level[j];
            weights += filter_coeff[k + 2];
        }
        scan->smooth[i] = static_cast<uint8_t>(sum / weights);
    }
}

void tavrin_pwr_find_band_minima(tavrin_pwr_scan* scan)
{
    for (int band = 0; band < TAVRIN_PWR_BANDS; ++band) {
        int lowest = 255;
        scan->band_min[band] = TAVRIN_PWR_NO_CHANNEL;
        const int first = band * TAVRIN_PWR_BAND_CHANNELS;
        for (int chan = first; chan < first + TAVRIN_PWR_BAND_CHANNELS && chan < scan->count;
             ++chan) {
            if (scan->smooth[chan] < lowest) {
                lowest = scan->smooth[chan];
                scan->band_min[band] = chan;
            }
        }
    }
}

int tavrin_pwr_choose_best(tavrin_pwr_scan* scan)
{
    // Equal minima go to the higher band: the walk is upward and keeps the later one.
    scan->best = TAVRIN_PWR_NO_CHANNEL;
    for (int band = 0; band < TAVRIN_PWR_BANDS; ++band) {
        const int chan = scan->band_min[band];
        if (chan == TAVRIN_PWR_NO_CHANNEL)
            continue;
        if (scan->best == TAVRIN_PWR_NO_CHANNEL || scan->smooth[chan] <= scan->smooth[scan->best])
            scan->best = chan;
    }
    return scan->best;
}

int tavrin_start_power_scan()
{
    unsigned char buf[2] = {kReportStart, 0};
    return tavrin_set_report(buf, sizeof buf);
}

float tavrin_get_power_scan_progress()
{
    unsigned char buf[kLongReportLength] = {};
    buf[0] = kReportProgress;
    if (tavrin_get_report(buf, kLongReportLength) != 0)
        return 0.0f;
    return static_cast<float>(buf[1] * 256 + buf[2]) / 100.0f;
}

float tavrin_get_power_scan_result(const char* dat_path)
{
    tavrin_pwr_scan scan;
    if (read_levels(&scan) != 0)
        return -1.0f;
    tavrin_pwr_smooth(&scan);
    tavrin_pwr_find_band_minima(&scan);
    tavrin_pwr_choose_best(&scan);
    if (dat_path)
        tavrin_pwr_write_file(&scan, dat_path);
    if (scan.best == TAVRIN_PWR_NO_CHANNEL) {
        tavrin_set_err("Power Scan found no usable channel: no level below 255\n");
        return -1.0f;
    }
    return chan2freq(scan.best);
}
