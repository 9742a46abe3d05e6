// The Tavrin transmitter access library: one session with one transmitter, every
// device operation as one HID feature-report exchange, and the text of the last error.
// Results: 0 or -1 (with the error text set) unless a function says otherwise.
#ifndef TAVRIN_TRANSMITTER_TAVRIN_H
#define TAVRIN_TRANSMITTER_TAVRIN_H

#include <cstddef>
#include <cstdint>
#include <string>

struct HIDDevice;

constexpr uint16_t TAVRIN_VID = 0x9861;
constexpr uint16_t TAVRIN_PID = 0x0001;

// Frequencies on the wire and in the records: counts of 10 kHz.
constexpr uint16_t TAVRIN_FREQ_MIN = 8750;
constexpr uint16_t TAVRIN_FREQ_MAX = 10800;
constexpr uint8_t TAVRIN_POWER_MAX = 120;
// The transport looks at this many HID interfaces, no more.
constexpr unsigned TAVRIN_MAX_INTERFACES = 64;
// Characters of RDS text that the transmitter takes: 12 frames of 8.
constexpr size_t TAVRIN_RDS_MAX_CHARS = 96;

// A firmware version, and the first versions that can do what their names say.
struct tavrin_firmware {
    uint8_t major;
    uint8_t minor;
};
constexpr tavrin_firmware TAVRIN_FW_RDS = {0, 7};
constexpr tavrin_firmware TAVRIN_FW_POWER = {0, 8};  // transmit power and the power scan

struct tavrin_info {
    uint16_t freq;
    uint8_t power;
    uint8_t busy;
    uint16_t preset[2];
    uint8_t freq_sel;
};

// Exactly the 16 data bytes of report 10.
struct tavrin_versions {
    uint8_t fw_major;
    uint8_t fw_minor;
    uint8_t hw_num;
    char hw_rev1[2];
    uint8_t hw_id[2];
    char hw_rev2[2];
    uint8_t reserved[7];
};
static_assert(sizeof(tavrin_versions) == 16, "the version record is the 16 bytes of report 10");

// tavrin_usb: session and report exchange
HIDDevice* tavrin_init();
void tavrin_done();
int tavrin_open(int index);
void tavrin_close();
int tavrin_connected();
int tavrin_get_device_list();
int tavrin_set_report(unsigned char* buf, int len);
int tavrin_get_report(unsigned char* buf, int len);
void tavrin_show_usb();

// tavrin: commands and dumps
float tavrin_set_frequency(float mhz);
int tavrin_set_power(uint8_t dbuv);
float tavrin_set_preset(unsigned int index, float mhz);
int tavrin_get_info(tavrin_info* info);
int tavrin_get_versions(tavrin_versions* v);
int tavrin_set_leds(uint8_t leds);
void tavrin_show_info(const tavrin_info* info);
void tavrin_show_versions(const tavrin_versions* v);
// The firmware of these versions is `need` or later.
bool tavrin_firmware_at_least(const tavrin_versions& v, tavrin_firmware need);

// tavrin_rds: RDS programme-service text
int tavrin_set_rds_str(const char* text);
int tavrin_set_rds_argv(int n, const char* const* pieces);
int tavrin_set_rds_scroll(const char* text, int step);
int tavrin_set_rds_wrap(const char* text);
// Where the part of `text` begins that finds no frame when it is sent by word wrap
// (step 0) or scrolling by `step`; strlen(text) when all of it finds one.
size_t tavrin_rds_unsent(const char* text, int step);

// tavrin_pwr: power scan
int tavrin_start_power_scan();
float tavrin_get_power_scan_progress();
float tavrin_get_power_scan_result(const char* dat_path);

// tavrin_err: last-error text
void tavrin_set_err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
const char* tavrin_get_err();
void tavrin_clear_err();
// The last-error text without the line end it may carry, for a log line or a status.
std::string tavrin_err_line();

#endif
