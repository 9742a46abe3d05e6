// The steps of the power scan readout, each on its own so that the analysis can be
// checked without a transmitter: taking in result chunks, smoothing, band minima, the
// choice of the best channel, and the data file.
#ifndef TAVRIN_TRANSMITTER_TAVRIN_PWR_INTERNAL_H
#define TAVRIN_TRANSMITTER_TAVRIN_PWR_INTERNAL_H

#include <cstdint>
#include <cstdio>

constexpr int TAVRIN_PWR_CHANNELS = 206;  // 87.50 to 108.00 MHz, 100 kHz apart
constexpr int TAVRIN_PWR_BANDS = 5;
constexpr int TAVRIN_PWR_BAND_CHANNELS = 41;  // channel 205 belongs to no band
constexpr int TAVRIN_PWR_CHUNK_LEVELS = 60;   // room for levels in one report 7
constexpr int TAVRIN_PWR_NO_CHANNEL = -1;

// Smoothing weights over the channels i - 2 to i + 2.
extern const int filter_coeff[5];

struct tavrin_pwr_scan {
    int count;  // levels received, channels 0 to count - 1
    uint8_t level[TAVRIN_PWR_CHANNELS];
    uint8_t smooth[TAVRIN_PWR_CHANNELS];
    int band_min[TAVRIN_PWR_BANDS];  // TAVRIN_PWR_NO_CHANNEL when the band has none
    int best;                        // TAVRIN_PWR_NO_CHANNEL when no band has a minimum
};

// Frequency of a channel in MHz.
float chan2freq(int chan);

// An empty record: no levels, no minima, no best channel.
void tavrin_pwr_clear(tavrin_pwr_scan* scan);

enum class tavrin_pwr_chunk { more, last, malformed };

// Takes one 63-byte report 7 into the record. `last` after a chunk of length 0 or once
// all channels have arrived; `malformed` (record untouched) for a chunk that does not
// start where the previous one ended, claims more than 60 levels, or reaches beyond
// the last channel.
tavrin_pwr_chunk tavrin_pwr_add_chunk(tavrin_pwr_scan* scan, const unsigned char* report);

void tavrin_pwr_smooth(tavrin_pwr_scan* scan);
void tavrin_pwr_find_band_minima(tavrin_pwr_scan* scan);
// Sets and returns `best`.
int tavrin_pwr_choose_best(tavrin_pwr_scan* scan);

// Writes the data file: a regular file (or a new one) is replaced whole by a file
// written beside it, so that it is never seen half written; a FIFO, a device or a
// link is written in place. 0, or -1 with the error text set.
int tavrin_pwr_write_file(const tavrin_pwr_scan* scan, const char* path);

// The pieces of tavrin_pwr_write_file that do not depend on the system. The data file's
// lines; false when a write failed (flushed, so that a full disk shows).
bool tavrin_pwr_write_lines(const tavrin_pwr_scan* scan, std::FILE* f);
// Sets the error text of a data file that could not be written, with the system's
// reason; -1.
int tavrin_pwr_file_error(const char* why);

#endif
