// The transmitter model: feature reports in, feature reports out, state in between.
// Every layout and length here is the device's wire format; the model knows nothing of
// the bus or the kernel that carries the bytes.
#include "emulated_transmitter.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace tavrin_emu {

namespace {

enum ReportId : uint8_t {
    kFrequency = 1,
    kPresets = 2,
    kInfo = 3,
    kRdsChunk = 4,
    kScanStart = 5,
    kScanProgress = 6,
    kScanResult = 7,
    kPower = 8,
    kLeds = 9,
    kVersions = 10,
};

constexpr size_t kInfoCurrentLength = 11;
constexpr size_t kInfoEarlierLength = 21;
constexpr size_t kRdsLength = 51;
constexpr int kRdsMaxChars = 48;
constexpr size_t kScanReportLength = 63;
constexpr int kMaxLevelsPerChunk = 60;
constexpr size_t kVersionsLength = 17;
constexpr size_t kEarlierVersionBytes = 10;  // version bytes 0 to 9 in report 3
constexpr uint16_t kFirstChannelFreq = 8750;
constexpr uint16_t kChannelStep = 10;

bool host_to_device(uint8_t id) {
    switch (id) {
    case kFrequency: case kPresets: case kRdsChunk: case kScanStart: case kPower: case kLeds:
        return true;
    default:
        return false;
    }
}

uint16_t get16(const unsigned char* p) { return uint16_t(p[0] << 8 | p[1]); }

void put16(unsigned char* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

bool all_zero(const unsigned char* p, size_t len) {
    return std::all_of(p, p + len, [](unsigned char c) { return c == 0; });
}

// Refuse `times` more reports of `id`; a negative count refuses until cleared.
void set_failure(std::map<uint8_t, int>& failures, uint8_t id, int times) {
    if (times == 0)
        failures.erase(id);
    else
        failures[id] = times < 0 ? -1 : times;
}

}  // namespace

uint64_t SystemClock::now_ms() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A floor of 22 to 38 that varies from channel to channel, eight stations with
// shoulders on the two channels either side, and one dip down to 8 around channel
// kDefaultQuietestChannel, far from every station.
Spectrum default_spectrum() {
    struct Station { int channel; int level; };
    const Station stations[] = {{12, 196},  {38, 231},  {61, 172},  {89, 240},
                                {117, 158}, {142, 205}, {168, 183}, {191, 167}};
    const int shoulder_percent[] = {100, 55, 20};  // by distance from the station
    constexpr int kDipHalfWidth = 3;

    Spectrum s{};
    for (int i = 0; i < kChannels; ++i) s[i] = uint8_t(22 + (i * 29 + 7) % 17);
    for (int d = -kDipHalfWidth; d <= kDipHalfWidth; ++d)
        s[kDefaultQuietestChannel + d] = uint8_t(8 + 2 * std::abs(d));
    for (const Station& st : stations) {
        for (int d = -2; d <= 2; ++d) {
            int c = st.channel + d;
            if (c < 0 || c >= kChannels) continue;
            int level = st.level * shoulder_percent[std::abs(d)] / 100;
            s[c] = uint8_t(std::max<int>(s[c], level));
        }
    }
    return s;
}

TransmitterConfig earlier_firmware_config() {
    TransmitterConfig c;
    c.layout = InfoLayout::Earlier;
    c.has_versions_report = false;
    c.versions = {0, 5, 2, '1', '0', 0x4E, 0x21, '1', '0'};
    return c;
}

TransmitterModel::TransmitterModel(const TransmitterConfig& config, Clock& clock)
    : config_(config),
      clock_(clock),
      plugged_at_(clock.now_ms()),
      freq_(config.freq),
      preset_{config.preset[0], config.preset[1]},
      power_(config.power) {
    config_.result_chunk_levels = std::clamp(config_.result_chunk_levels, 1, kMaxLevelsPerChunk);
}

// Usage page 0xFF00, usage 1, one application collection of 8-bit feature fields.
std::vector<uint8_t> TransmitterModel::report_descriptor(const TransmitterConfig& config) {
    ManualClock clock;
    const TransmitterModel model(config, clock);
    std::vector<uint8_t> d = {
        0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (Application)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8)
    };
    for (uint8_t id = kFrequency; id <= kVersions; ++id) {
        const size_t length = model.feature_length(id);
        if (length == 0) continue;
        const uint8_t report[] = {
            0x85, id,                         //   Report ID
            0x95, uint8_t(length - 1),        //   Report Count: the data bytes
            0x09, id,                         //   Usage
            0xB1, 0x02,                       //   Feature (Data, Variable, Absolute)
        };
        d.insert(d.end(), std::begin(report), std::end(report));
    }
    d.push_back(0xC0);  // End Collection
    return d;
}

size_t TransmitterModel::feature_length(uint8_t report_id) const {
    switch (report_id) {
    case kFrequency: return 3;
    case kPresets: return 5;
    case kInfo:
        return config_.layout == InfoLayout::Current ? kInfoCurrentLength : kInfoEarlierLength;
    case kRdsChunk: return kRdsLength;
    case kScanStart: return 2;
    case kScanProgress: return kScanReportLength;
    case kScanResult: return kScanReportLength;
    case kPower: return 2;
    case kLeds: return 2;
    case kVersions: return config_.has_versions_report ? kVersionsLength : 0;
    default: return 0;
    }
}

bool TransmitterModel::set_feature(const unsigned char* buf, size_t len) {
    if (buf == nullptr || len == 0) {
        record(ReportRecord::Set, false, buf, 0);
        return false;
    }
    bool ok = !consume_failure(fail_set_, buf[0]) && handle_set(buf, len);
    record(ReportRecord::Set, ok, buf, len);
    return ok;
}

bool TransmitterModel::get_feature(unsigned char* buf, size_t len) {
    if (buf == nullptr || len == 0) {
        record(ReportRecord::Get, false, buf, 0);
        return false;
    }
    bool ok = !consume_failure(fail_get_, buf[0]) && handle_get(buf, len);
    record(ReportRecord::Get, ok, buf, len);
    return ok;
}

bool TransmitterModel::handle_set(const unsigned char* buf, size_t len) {
    uint8_t id = buf[0];
    if (!host_to_device(id) || len != feature_length(id)) return false;
    switch (id) {
    case kFrequency: freq_ = get16(buf + 1); return true;
    case kPresets: return set_presets(buf);
    case kRdsChunk: return set_rds_chunk(buf);
    case kScanStart: return start_scan(buf);
    case kPower: power_ = buf[1]; return true;
    case kLeds: leds_ = buf[1]; return true;
    default: return false;
    }
}

// The request's bytes after the identifier are replaced by the answer.
bool TransmitterModel::handle_get(unsigned char* buf, size_t len) {
    uint8_t id = buf[0];
    size_t length = feature_length(id);
    if (host_to_device(id) || length == 0 || len != length) return false;
    std::fill_n(buf + 1, length - 1, 0);
    switch (id) {
    case kInfo:
        if (config_.layout == InfoLayout::Current)
            fill_info(buf);
        else
            fill_info_earlier(buf);
        return true;
    case kScanProgress: put16(buf + 1, scan_progress()); return true;
    case kScanResult: fill_result_chunk(buf); return true;
    case kVersions: std::copy(config_.versions.begin(), config_.versions.end(), buf + 1); return true;
    default: return false;
    }
}

// A slot sent as 0 is the one the host is not setting: it keeps its value.
bool TransmitterModel::set_presets(const unsigned char* buf) {
    for (int i = 0; i < 2; ++i) {
        uint16_t value = get16(buf + 1 + 2 * i);
        if (value != 0) preset_[i] = value;
    }
    return true;
}

bool TransmitterModel::set_rds_chunk(const unsigned char* buf) {
    size_t offset = buf[1];
    size_t count = buf[2];
    if (count > size_t(kRdsMaxChars)) return false;
    if (count == 0) {
        if (all_zero(buf + 1, kRdsLength - 1)) {
            rds_text_ = rds_pending_;
            rds_pending_.clear();
            ++rds_completed_;
        }
        return true;
    }
    if (offset == 0) rds_pending_.clear();
    if (rds_pending_.size() < offset + count) rds_pending_.resize(offset + count, ' ');
    rds_pending_.replace(offset, count, reinterpret_cast<const char*>(buf + 3), count);
    return true;
}

bool TransmitterModel::start_scan(const unsigned char* buf) {
    if (buf[1] != 0) return false;
    scan_started_ = true;
    scan_start_ = clock_.now_ms();
    result_next_ = 0;
    return true;
}

void TransmitterModel::fill_info(unsigned char* buf) {
    put16(buf + 1, freq_);
    buf[3] = power_;
    buf[4] = busy_byte();
    put16(buf + 5, preset_[0]);
    put16(buf + 7, preset_[1]);
    buf[9] = config_.freq_sel;
}

void TransmitterModel::fill_info_earlier(unsigned char* buf) {
    put16(buf + 1, preset_[0]);
    put16(buf + 3, preset_[1]);
    buf[5] = config_.freq_sel;
    put16(buf + 6, freq_);
    std::copy_n(config_.versions.begin(), kEarlierVersionBytes, buf + 8);
    buf[18] = busy_byte();
}

uint8_t TransmitterModel::busy_byte() {
    uint8_t busy = 0;
    if (clock_.now_ms() - plugged_at_ < config_.busy_after_plug_ms) busy |= kBusyStartingUp;
    if (scanning()) busy |= kBusyScanning;
    return busy;
}

bool TransmitterModel::busy() { return busy_byte() != 0; }

// The channel being measured now; kChannels once the scan has ended.
int TransmitterModel::scan_channel() {
    if (config_.scan_ms_per_channel == 0) return kChannels;
    uint64_t channel = (clock_.now_ms() - scan_start_) / config_.scan_ms_per_channel;
    return int(std::min<uint64_t>(channel, kChannels));
}

bool TransmitterModel::scanning() { return scan_started_ && scan_channel() < kChannels; }

bool TransmitterModel::scan_results_ready() { return scan_started_ && !scanning(); }

uint16_t TransmitterModel::scan_progress() {
    if (!scripted_progress_.empty()) {
        const uint16_t value = scripted_progress_.front();
        scripted_progress_.pop_front();
        return value;
    }
    if (!scanning()) return 0;
    return uint16_t(kFirstChannelFreq + kChannelStep * scan_channel());
}

// Consecutive chunks of the last scan's levels. Once all are read, and while there are
// none, a chunk of length 0 whose first channel is where the next would have begun.
void TransmitterModel::fill_result_chunk(unsigned char* buf) {
    if (!scripted_chunks_.empty()) {
        const std::vector<uint8_t>& raw = scripted_chunks_.front();
        std::copy_n(raw.begin(), std::min(raw.size(), kScanReportLength), buf);
        scripted_chunks_.pop_front();
        return;
    }
    if (!scan_results_ready()) return;
    int count = std::min(config_.result_chunk_levels, kChannels - result_next_);
    buf[1] = uint8_t(result_next_);
    buf[2] = uint8_t(count);
    std::copy_n(config_.spectrum.begin() + result_next_, count, buf + 3);
    result_next_ += count;
}

bool TransmitterModel::consume_failure(std::map<uint8_t, int>& failures, uint8_t id) {
    auto it = failures.find(id);
    if (it == failures.end()) return false;
    if (it->second > 0 && --it->second == 0) failures.erase(it);
    return true;
}

void TransmitterModel::record(ReportRecord::Kind kind, bool ok, const unsigned char* buf,
                              size_t len) {
    log_.push_back({kind, ok, std::vector<uint8_t>(buf, buf + len)});
}

std::vector<std::vector<uint8_t>> TransmitterModel::sent(uint8_t report_id) const {
    std::vector<std::vector<uint8_t>> reports;
    for (const ReportRecord& r : log_) {
        if (r.kind == ReportRecord::Set && r.ok && r.bytes[0] == report_id)
            reports.push_back(r.bytes);
    }
    return reports;
}

void TransmitterModel::fail_set(uint8_t report_id, int times) {
    set_failure(fail_set_, report_id, times);
}

void TransmitterModel::fail_get(uint8_t report_id, int times) {
    set_failure(fail_get_, report_id, times);
}

void TransmitterModel::clear_failures() {
    fail_set_.clear();
    fail_get_.clear();
}

void TransmitterModel::script_result_chunks(std::vector<std::vector<uint8_t>> reports) {
    scripted_chunks_.assign(reports.begin(), reports.end());
}

void TransmitterModel::script_progress(std::vector<uint16_t> values) {
    scripted_progress_.assign(values.begin(), values.end());
}

// Losing power ends a running scan and forgets what lives only in RAM: the scan's
// levels and an unfinished RDS text. Frequency, presets, power, LEDs and the last
// complete RDS text stay.
void TransmitterModel::replug() {
    plugged_at_ = clock_.now_ms();
    scan_started_ = false;
    result_next_ = 0;
    rds_pending_.clear();
}

}  // namespace tavrin_emu
