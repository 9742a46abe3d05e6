// The transmitter's commands, each one feature-report exchange, and the dumps.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tavrin.h"
#include "tavrin_internal.h"

namespace {

// Set once the open transmitter answers only the 21-byte information report; from then
// on every information read of the session uses that layout. tavrin_open clears it.
uint16_t fw_old = 0;

// Report lengths count the report number in byte 0, so the fields start at byte 1.
constexpr int kInfoLen = 11;
constexpr int kInfoLen05 = 21;
constexpr int kVersionsLen = 17;
constexpr uint8_t kPowerOfEarlierLayout = 115;

// High byte first: 0x26 0x94 gives 9876, which is 98.76 MHz in the report's hundredths.
uint16_t be16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void put_be16(unsigned char* p, uint16_t value)
{
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value & 0xFF);
}

int send_two_bytes(unsigned char id, unsigned char value)
{
    unsigned char report[2] = {id, value};
    return tavrin_set_report(report, sizeof report);
}

}  // namespace

uint16_t tavrin_fw_old()
{
    return fw_old;
}

void tavrin_forget_fw_old()
{
    fw_old = 0;
}

void tavrin_reset_fw_old_for_tests()
{
    fw_old = 0;
}

// Rounds to the nearest hundredth of a MHz and clamps to the band. 98.7f is slightly below 98.7,
// so the product is about 9869.9997; adding 0.5 before the floor gives 9870, where plain
// truncation would give 9869.
uint16_t get_ifreq(float mhz)
{
    const double count = std::floor(static_cast<double>(mhz) * 100.0 + 0.5);
    // Written so that NaN ends up at the bottom of the band as well.
    if (!(count >= TAVRIN_FREQ_MIN))
        return TAVRIN_FREQ_MIN;
    // The clamp must come before the cast, because converting a double that does not fit in
    // uint16_t is undefined.
    if (count > TAVRIN_FREQ_MAX)
        return TAVRIN_FREQ_MAX;
    return static_cast<uint16_t>(count);
}

// On success returns the mhz passed in, even when get_ifreq clamped what was sent; 0 means the
// report failed.
float tavrin_set_frequency(float mhz)
{
    unsigned char report[3] = {1};
    put_be16(report + 1, get_ifreq(mhz));
    return tavrin_set_report(report, sizeof report) == 0 ? mhz : 0.0f;
}

int tavrin_set_power(uint8_t dbuv)
{
    return send_two_bytes(8, dbuv > TAVRIN_POWER_MAX ? TAVRIN_POWER_MAX : dbuv);
}

// Returns -1 for a bad index, before anything is sent, and 0 when the report fails.
float tavrin_set_preset(unsigned int index, float mhz)
{
    const uint16_t freq = get_ifreq(mhz);
    if (index > 1) {
        tavrin_set_err("Preset index should be in range 0..%d", 1);
        return -1.0f;
    }
    unsigned char report[5] = {2};
    // Index 0 fills bytes 1 and 2, index 1 bytes 3 and 4; the other pair is sent as zero.
    put_be16(report + 1 + 2 * index, freq);
    return tavrin_set_report(report, sizeof report) == 0 ? mhz : 0.0f;
}

int tavrin_get_info(tavrin_info* info)
{
    if (fw_old)
        return tavrin_get_info_05(info, nullptr);
    unsigned char report[kInfoLen] = {3};
    // On failure the caller's info is left untouched.
    if (tavrin_get_report(report, kInfoLen) != 0)
        return -1;
    info->freq = be16(report + 1);
    info->power = report[3];
    info->busy = report[4];
    info->preset[0] = be16(report + 5);
    info->preset[1] = be16(report + 7);
    info->freq_sel = report[9];
    return 0;
}

// Asks for the same report 3 at its longer length. Either pointer may be null, and that part is
// then skipped.
int tavrin_get_info_05(tavrin_info* info, tavrin_versions* versions)
{
    unsigned char report[kInfoLen05] = {3};
    if (tavrin_get_report(report, kInfoLen05) != 0)
        return -1;
    if (info) {
        info->preset[0] = be16(report + 1);
        info->preset[1] = be16(report + 3);
        info->freq_sel = report[5];
        info->freq = be16(report + 6);
        info->busy = report[18];
        // No power is read from this layout, so a constant stands in for it.
        info->power = kPowerOfEarlierLayout;
    }
    if (versions) {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(versions);
        // Copied raw, so the first 10 bytes of tavrin_versions must keep the report's order; the
        // rest is zeroed.
        std::memcpy(bytes, report + 8, 10);
        std::memset(bytes + 10, 0, sizeof(tavrin_versions) - 10);
    }
    return 0;
}

int tavrin_get_versions(tavrin_versions* v)
{
    unsigned char report[kVersionsLen] = {10};
    if (tavrin_get_report(report, kVersionsLen) == 0) {
        // Only 16 bytes follow the report number, so tavrin_versions must not grow beyond that.
        std::memcpy(v, report + 1, sizeof(tavrin_versions));
        return 0;
    }
    // Firmware before 0.7 has no report 10 but carries its version in the longer
    // information report. The error text of the failed read stays.
    const int result = tavrin_get_info_05(nullptr, v);
    // Set only after the longer report was read, so a failure of both reads does not switch the
    // layout.
    if (result == 0)
        fw_old = 1;
    return result;
}

int tavrin_set_leds(uint8_t leds)
{
    return send_two_bytes(9, leds);
}

void tavrin_show_info(const tavrin_info* info)
{
    std::printf("Tavrin information report:\n");
    std::printf("  freq      = %.2f MHz\n", info->freq / 100.0);
    std::printf("  power     = %u dBuV\n", info->power);
    std::printf("  busy      = %02X\n", info->busy);
    std::printf("  preset[0] = %.2f MHz\n", info->preset[0] / 100.0);
    std::printf("  preset[1] = %.2f MHz\n", info->preset[1] / 100.0);
    std::printf("  freq_sel  = %d\n", info->freq_sel);
    std::fflush(stdout);
}

void tavrin_show_versions(const tavrin_versions* v)
{
    std::printf("Hardware version: %u/%c.%c/%02X%02X/%c.%c\n", v->hw_num, v->hw_rev1[0],
                v->hw_rev1[1], v->hw_id[0], v->hw_id[1], v->hw_rev2[0], v->hw_rev2[1]);
    std::printf("Firmware version: %u.%u\n", v->fw_major, v->fw_minor);
    std::fflush(stdout);
}

// The minor number counts only when the majors are equal: 1.0 satisfies a need of 0.7, 0.6 does
// not.
bool tavrin_firmware_at_least(const tavrin_versions& v, tavrin_firmware need)
{
    return v.fw_major != need.major ? v.fw_major > need.major : v.fw_minor >= need.minor;
}
