// A software model of the Tavrin transmitter: it answers the ten feature reports with
// the layouts and lengths of the real device, keeps the frequency, presets, power,
// LEDs and RDS text, runs a power scan over an RF spectrum as time passes, and logs
// every report byte for byte. The emulated bus and the uhid front end serve it.
#ifndef TAVRIN_EMULATOR_EMULATED_TRANSMITTER_H
#define TAVRIN_EMULATOR_EMULATED_TRANSMITTER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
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

// A few strong stations among quiet channels, the same every time. Its one clearly
// quietest spot is channel kDefaultQuietestChannel (102.80 MHz): the power scan of
// the access library picks it.
Spectrum default_spectrum();
constexpr int kDefaultQuietestChannel = 153;

// What the busy byte of report 3 holds; any non-zero value means busy.
constexpr uint8_t kBusyStartingUp = 0x01;  // within busy_after_plug_ms of plugging in
constexpr uint8_t kBusyScanning = 0x02;    // a power scan is running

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

// A firmware before 0.7: no report 10, the 21-byte report 3, version 0.5.
TransmitterConfig earlier_firmware_config();

struct ReportRecord {
    enum Kind { Set, Get } kind;
    bool ok;                      // false when the device refused the report
    std::vector<uint8_t> bytes;   // as sent (Set) or as answered (Get)
};

// Device behaviour chosen here, where the report layouts alone do not decide it:
// - Report 1 and report 8 store their value as given; range checks are the host's.
// - Report 2: a preset slot sent as 0 is "not being set" and keeps its old value, so a
//   preset cannot be cleared.
// - Report 4: a chunk at offset 0 begins a new text (the rest of an unfinished one is
//   dropped); a chunk leaving a gap fills it with blanks; the closing report (bytes 1
//   to 50 all 0) makes the text pending so far rds_text(). A chunk of length 0 that is
//   not all zero changes nothing. Bytes after a chunk's characters are not checked.
// - Report 7 before any scan has ended, and while one runs, answers chunks of length 0.
// - Report 5 during a scan starts it again.
// - A report-3 request with the length of the other layout is refused.
// One caller at a time: the model has no locks.
class TransmitterModel {
public:
    TransmitterModel(const TransmitterConfig& config, Clock& clock);

    // Host to device. false when the device refuses the report (unknown identifier,
    // wrong length, injected failure).
    bool set_feature(const unsigned char* buf, size_t len);
    // Device to host; buf[0] names the report. false when refused.
    bool get_feature(unsigned char* buf, size_t len);

    // The report descriptor of a transmitter with this firmware: vendor page 0xFF00, one
    // application collection, one feature report of 8-bit fields per report it has, each
    // declared at the length it answers or accepts (feature_length): report 3 with 11
    // bytes, or 21 in the earlier layout; report 10 only where the firmware has it. The
    // longest feature report is 63 bytes with its identifier. Windows' HID class refuses
    // a read shorter than the declared length, so a declaration that differs from the
    // device's own would break reads that work with the real transmitter.
    static std::vector<uint8_t> report_descriptor(const TransmitterConfig& config = {});

    // Length in bytes, identifier included, of feature report `report_id` as this
    // device answers or accepts it; 0 for a report it does not have.
    size_t feature_length(uint8_t report_id) const;

    // State as a listener or the front panel would see it.
    uint16_t freq() const { return freq_; }
    uint8_t power() const { return power_; }
    uint16_t preset(int i) const { return preset_[i]; }
    uint8_t freq_sel() const { return config_.freq_sel; }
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

    // Refuse the next `times` reports of an identifier (-1: until cleared; 0 clears
    // that identifier). Refused reports are logged with ok false.
    void fail_set(uint8_t report_id, int times = -1);
    void fail_get(uint8_t report_id, int times = -1);
    void clear_failures();

    // Replace the answers to report 7 with these raw 63-byte reports, in order (for
    // malformed chunks); after the last one the regular answers resume.
    void script_result_chunks(std::vector<std::vector<uint8_t>> reports);
    // Answer report 6 with these progress values (10 kHz), in order, whatever the
    // scan does; then the real progress resumes.
    void script_progress(std::vector<uint16_t> values);

    const TransmitterConfig& config() const { return config_; }
    // As after plugging in again: the busy period restarts, a running scan ends and
    // its levels are forgotten, an unfinished RDS text is dropped; settings stay.
    void replug();

private:
    bool handle_set(const unsigned char* buf, size_t len);
    bool handle_get(unsigned char* buf, size_t len);
    bool consume_failure(std::map<uint8_t, int>& failures, uint8_t id);
    void record(ReportRecord::Kind kind, bool ok, const unsigned char* buf, size_t len);

    bool set_presets(const unsigned char* buf);
    bool set_rds_chunk(const unsigned char* buf);
    bool start_scan(const unsigned char* buf);
    void fill_info(unsigned char* buf);
    void fill_info_earlier(unsigned char* buf);
    uint8_t busy_byte();
    int scan_channel();
    uint16_t scan_progress();
    bool scan_results_ready();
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
    int result_next_ = 0;  // first channel of the next regular report-7 chunk
    std::deque<std::vector<uint8_t>> scripted_chunks_;
    std::deque<uint16_t> scripted_progress_;
    std::map<uint8_t, int> fail_set_, fail_get_;  // report id to times left, -1 forever
    std::vector<ReportRecord> log_;
};

}  // namespace tavrin_emu

#endif
