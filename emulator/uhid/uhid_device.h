// One virtual HID device made with the kernel's uhid driver: the kernel's HID core and
// hidraw treat it exactly like a USB device, and every report request that reaches it
// is handed to a handler in this process.
#ifndef TAVRIN_EMULATOR_UHID_DEVICE_H
#define TAVRIN_EMULATOR_UHID_DEVICE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrin_emu {

struct UhidIdentity {
    std::string name;  // HID_NAME, at most 127 bytes
    std::string phys;  // HID_PHYS, at most 63 bytes; also how the device is found in sysfs
    std::string uniq;  // HID_UNIQ, at most 63 bytes: what HIDIOCGRAWUNIQ answers
    uint16_t bus = 0x03;  // BUS_USB
    uint32_t vendor = 0;
    uint32_t product = 0;
    uint32_t version = 0;
    std::vector<uint8_t> report_descriptor;
};

// How a report request is answered. Unanswered leaves the kernel waiting, as a device
// pulled out in the middle of the transfer would; the owner then destroys the device,
// which fails the waiting request at once.
enum class UhidReply { Accept, Refuse, Unanswered };

// Answers the report requests of one device. Runs on the thread that serves the device.
class UhidReportHandler {
public:
    virtual ~UhidReportHandler() = default;
    // `rtype` is UHID_FEATURE_REPORT, UHID_OUTPUT_REPORT or UHID_INPUT_REPORT. On
    // Accept, `report` holds the answer with byte 0 its identifier.
    virtual UhidReply get_report(uint8_t rtype, uint8_t report_id,
                                 std::vector<uint8_t>* report) = 0;
    virtual UhidReply set_report(uint8_t rtype, const uint8_t* data, size_t len) = 0;
};

// What serve_one met.
enum class UhidEvent { None, Started, Stopped, Opened, Closed, Request, Unanswered, Other,
                       Broken };

class UhidDevice {
public:
    // Opens /dev/uhid and asks the kernel to create the device. nullptr with a readable
    // `error` when uhid is missing, not accessible, or refuses the identity.
    static std::unique_ptr<UhidDevice> create(const UhidIdentity& identity, std::string* error);

    // Destroys the device if that has not happened yet.
    ~UhidDevice();
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    // The descriptor to poll for events.
    int fd() const { return fd_; }

    // Reads one pending event (the fd is non-blocking) and answers a report request
    // through the handler. None when nothing was pending.
    UhidEvent serve_one(UhidReportHandler& handler);

    // Unplugs: the kernel removes the HID device and its hidraw node, and a request
    // still waiting for an answer fails at once.
    void destroy();

private:
    explicit UhidDevice(int fd) : fd_(fd) {}
    bool read_event(void* ev);
    bool reply_get(uint32_t id, bool ok, const std::vector<uint8_t>& report);
    bool reply_set(uint32_t id, bool ok);

    int fd_;
};

// The hidraw node ("/dev/hidrawN") of the HID device whose HID_PHYS is `phys`, or "".
std::string find_hidraw_by_phys(const std::string& phys);

// Waits, at most `timeout_ms`, for that node to exist in /dev; "" when it did not.
std::string wait_for_hidraw_by_phys(const std::string& phys, int timeout_ms);

}  // namespace tavrin_emu

#endif
