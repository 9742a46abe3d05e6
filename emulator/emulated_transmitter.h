// A software model of the Tavrin transmitter: it answers the ten feature reports with
// the layouts and lengths of the real device, keeps the frequency, presets, power,
// LEDs and RDS text, runs a power scan over an RF spectrum as time passes, and logs
// every report byte for byte. The emulated bus and the uhid front end serve it.
#ifndef TAVRIN_EMULATOR_EMULATED_TRANSMITTER_H
#define TAVRIN_EMULATOR_EMULATED_TRANSMITTER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavrin_emu {

constexpr int kChannels = 206;
using Spectrum = std::array<uint8_t, kChannels>;

// Milliseconds since some start. Tests drive a ManualClock so scans need not wait.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t now_ms() = 0;
};

class SystemClock : public Clock {
public:
    uint64_t now_ms() override;
};

class ManualClock : public Clock {
public:
    uint64_t now_ms() override { return now_; }
    void advance(uint64_t ms) { now_ += ms; }

private:
    uint64_t now_ = 0;
};

// Which layout report 3 has: 11 bytes, or the earlier 21 bytes that carry the
// firmware version and no transmit power.
enum class InfoLayout { Current, Earlier };

// A few strong stations among quiet channels, the same every time.
Spectrum default_spectrum();

struct TransmitterConfig {
    InfoLayout layout = InfoLayout::Current;
    bool has_versions_report = true;  // report 10; firmware before 0.7 lacks it
    // Report 10's data bytes: fw_major, fw_minor, hw_num, hw_rev1[2], hw_id[2],
    // hw_rev2[2], seven reserved bytes.
    std::array<uint8_t, 16> versions = {0, 9, 2, '1', '0', 0x4E, 0x21, '2', '3'};
    uint16_t freq = 10000;
    uint16_t preset[2] = {0, 0};
    uint8_t power = 115;
    uint8_t freq_sel = 0;
    uint64_t busy_after_plug_ms = 1500;
    Spectrum spectrum = default_spectrum();
    uint32_t scan_ms_per_channel = 25;
    int result_chunk_levels = 60;  // levels per report-7 chunk, 1 to 60
    std::string serial = "TAV000001";
};

struct ReportRecord {
    enum Kind { Set, Get } kind;
    bool ok;                      // false when the device refused the report
    std::vector<uint8_t> bytes;   // as sent (Set) or as answered (Get)
};

class TransmitterModel {
public:
    TransmitterModel(const TransmitterConfig& config, Clock& clock);

    // Host to device. false when the device refuses the report (unknown identifier,
    // wrong length, injected failure).
    bool set_feature(const unsigned char* buf, size_t len);
    // Device to host; buf[0] names the report. false when refused.
    bool get_feature(unsigned char* buf, size_t len);

    // The report descriptor that declares feature reports 1 to 10 with their lengths.
    static std::vector<uint8_t> report_descriptor();

    // State as a listener or the front panel would see it.
    uint16_t freq() const { return freq_; }
    uint8_t power() const { return power_; }
    uint16_t preset(int i) const { return preset_[i]; }
    uint8_t leds() const { return leds_; }
    bool busy();
    bool scanning();
    // The last RDS text completed by a closing report, and the text of the reports
    // received since then.
    const std::string& rds_text() const { return rds_text_; }
    const std::string& rds_pending() const { return rds_pending_; }
    int rds_texts_completed() const { return rds_completed_; }

    // Every report that crossed, in order.
    const std::vector<ReportRecord>& log() const { return log_; }
    void clear_log() { log_.clear(); }
    // The reports of one identifier that the device accepted from the host.
    std::vector<std::vector<uint8_t>> sent(uint8_t report_id) const;

    // Refuse the next `times` reports of an identifier (-1: until cleared).
    void fail_set(uint8_t report_id, int times = -1);
    void fail_get(uint8_t report_id, int times = -1);
    void clear_failures();

    // Replace the answers to report 7 with these raw 63-byte reports, in order (for
    // malformed chunks); after the last one the regular answers resume.
    void script_result_chunks(std::vector<std::vector<uint8_t>> reports);

    const TransmitterConfig& config() const { return config_; }
    void replug();  // restart the busy period, as after plugging in again

private:
    bool handle_set(const unsigned char* buf, size_t len);
    bool handle_get(unsigned char* buf, size_t len);
    bool consume_failure(std::map<uint8_t, int>& failures, uint8_t id);
    uint16_t scan_progress();
    void fill_result_chunk(unsigned char* buf);

    TransmitterConfig config_;
    Clock& clock_;
    uint64_t plugged_at_;
    uint16_t freq_;
    uint16_t preset_[2];
    uint8_t power_;
    uint8_t leds_ = 0;
    std::string rds_text_;
    std::string rds_pending_;
    int rds_completed_ = 0;
    bool scan_started_ = false;
    uint64_t scan_start_ = 0;
    int result_next_ = 0;
    std::vector<std::vector<uint8_t>> scripted_chunks_;
    std::map<uint8_t, int> fail_set_, fail_get_;
    std::vector<ReportRecord> log_;
};

}  // namespace tavrin_emu

#endif
