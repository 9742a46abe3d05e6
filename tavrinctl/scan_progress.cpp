// Power scan progress as a bar or as lines.
#include "scan_progress.h"

#include <ostream>
#include <string>

#include "tavrin.h"
#include "values.h"

namespace tavrinctl {

namespace {

constexpr int kGaugeRange = 2050;  // 10 kHz steps from 87.50 to 108.00 MHz
constexpr int kBarWidth = 30;

}  // namespace

void ScanProgress::show(float mhz)
{
    // Truncated like the window's gauge, from the single-precision value.
    int step = static_cast<int>(mhz * 100) - TAVRIN_FREQ_MIN;
    step = step < 0 ? 0 : step > kGaugeRange ? kGaugeRange : step;
    const int percent = step * 100 / kGaugeRange;
    if (terminal_) {
        const int filled = step * kBarWidth / kGaugeRange;
        err_ << "\rPower scan [" << std::string(filled, '#') << std::string(kBarWidth - filled, '.')
             << "] " << format("%6.2f MHz %3d%%", mhz, percent) << std::flush;
        drawn_ = true;
    } else {
        err_ << format("Power scan: %.2f MHz (%d%%)\n", mhz, percent) << std::flush;
    }
}

void ScanProgress::finish()
{
    if (terminal_)
        err_ << "\rPower scan [" << std::string(kBarWidth, '#') << "] done          \n";
    else
        err_ << "Power scan: done\n";
    err_ << std::flush;
    drawn_ = false;
}

void ScanProgress::abandon()
{
    if (drawn_)
        err_ << "\n" << std::flush;
    drawn_ = false;
}

}  // namespace tavrinctl
