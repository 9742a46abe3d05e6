// What the two ways of plugging an emulated HID device into the running kernel have in
// common: through /dev/uhid (the kernel's HID core and hidraw) or as a USB gadget on a
// virtual USB bus (the USB HID driver as well). Either way the kernel makes a hidraw
// node for the device and hands every report request to a handler in this process.
#ifndef TAVRIN_EMULATOR_KERNEL_DEVICE_H
#define TAVRIN_EMULATOR_KERNEL_DEVICE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin_emu {

struct DeviceIdentity {
    std::string name;          // uhid's HID_NAME, at most 127 bytes
    std::string phys;          // unique on the machine; uhid's HID_PHYS, at most 63 bytes
    std::string serial;        // the serial number: HIDIOCGRAWUNIQ answers it
    std::string manufacturer;  // the USB strings; uhid has only the name
    std::string product;
    uint16_t vendor = 0;
    uint16_t product_id = 0;
    uint16_t version = 0;  // the USB device release number (bcdDevice)
    std::vector<uint8_t> report_descriptor;
};

enum class ReportType { Input, Output, Feature };

// How a report request is answered. Unanswered leaves the kernel waiting, as a device
// pulled out in the middle of the transfer would; the owner then unplugs the device,
// which fails the waiting request.
enum class Reply { Accept, Refuse, Unanswered };

// Answers the report requests of one device. Runs on the thread that serves the device.
class ReportHandler {
public:
    virtual ~ReportHandler() = default;
    // On Accept, `report` holds the answer with byte 0 its identifier; the kernel or
    // the bus cuts it to the length the host asked for.
    virtual Reply get_report(ReportType type, uint8_t report_id, std::vector<uint8_t>* report) = 0;
    // Asked before the data of a set arrives, where a bus must decide before it
    // takes the data (USB: a refusal is a stall of the setup stage). `length` counts
    // the identifier byte.
    virtual Reply check_set_report(ReportType type, uint8_t report_id, size_t length) = 0;
    virtual Reply set_report(ReportType type, const uint8_t* data, size_t len) = 0;
};

// What serve_one met.
enum class DeviceEvent {
    None,
    Started,
    Stopped,
    Opened,
    Closed,
    Request,
    Unanswered,
    Other,
    Broken
};

// One plugged device. Destroying it unplugs it: the kernel removes the device and its
// hidraw node before the destructor returns, and a request still waiting for an answer
// fails.
class KernelDevice {
public:
    virtual ~KernelDevice() = default;
    // The descriptor to poll for requests.
    virtual int fd() const = 0;
    // Reads one pending event (the fd is non-blocking) and answers a report request
    // through the handler. None when nothing was pending.
    virtual DeviceEvent serve_one(ReportHandler& handler) = 0;
    // Waits, at most `timeout_ms`, for the hidraw node the kernel makes for the device
    // ("/dev/hidrawN"); "" when it did not come. The device must be served meanwhile.
    virtual std::string wait_for_hidraw(int timeout_ms) = 0;
};

}  // namespace tavrin_emu

#endif
