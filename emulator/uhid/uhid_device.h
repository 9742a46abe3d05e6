// One virtual HID device made with the kernel's uhid driver: the kernel's HID core and
// hidraw treat it exactly like a USB device, and every report request that reaches it
// is handed to a handler in this process.
#ifndef TAVRIN_EMULATOR_UHID_DEVICE_H
#define TAVRIN_EMULATOR_UHID_DEVICE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel_device.h"

namespace tavrin_emu {

class UhidDevice : public KernelDevice {
public:
    // Opens /dev/uhid and asks the kernel to create the device (on the USB bus type,
    // as a transmitter is). nullptr with a readable `error` when uhid is missing, not
    // accessible, or refuses the identity.
    static std::unique_ptr<UhidDevice> create(const DeviceIdentity& identity, std::string* error);

    // Destroys the device if that has not happened yet.
    ~UhidDevice() override;
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    int fd() const override { return fd_; }
    DeviceEvent serve_one(ReportHandler& handler) override;
    std::string wait_for_hidraw(int timeout_ms) override;

    // Unplugs: the kernel removes the HID device and its hidraw node, and a request
    // still waiting for an answer fails at once.
    void destroy();

private:
    UhidDevice(int fd, const std::string& phys) : fd_(fd), phys_(phys) {}
    bool read_event(void* ev);
    bool reply_get(uint32_t id, bool ok, const std::vector<uint8_t>& report);
    bool reply_set(uint32_t id, bool ok);

    int fd_;
    std::string phys_;
};

// The hidraw node ("/dev/hidrawN") of the HID device whose HID_PHYS is `phys`, or "".
std::string find_hidraw_by_phys(const std::string& phys);

// Waits, at most `timeout_ms`, for that node to exist in /dev; "" when it did not.
std::string wait_for_hidraw_by_phys(const std::string& phys, int timeout_ms);

}  // namespace tavrin_emu

#endif
