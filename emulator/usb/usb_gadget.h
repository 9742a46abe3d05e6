// One emulated HID device as a USB gadget on a virtual USB bus: configfs makes a gadget
// of one HID interface whose function (FunctionFS) this process serves, and binding it
// to one of dummy_hcd's device controllers plugs it into that module's host controller
// on the same machine. The USB core enumerates it like any USB device, the USB HID
// driver binds, and every report request arrives here as a control transfer on ep0.
#ifndef TAVRIN_EMULATOR_USB_GADGET_H
#define TAVRIN_EMULATOR_USB_GADGET_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel_device.h"

namespace tavrin_emu {

class UsbGadget : public KernelDevice {
public:
    // Makes the gadget and binds it to the first free dummy device controller. nullptr
    // with a readable `error` when configfs, FunctionFS or dummy_hcd is missing, every
    // controller is taken, or the kernel refuses a step; what was made is undone.
    static std::unique_ptr<UsbGadget> create(const DeviceIdentity& identity, std::string* error);

    // Unbinds and removes the gadget, then waits for the host side to let go of it.
    ~UsbGadget() override;
    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    int fd() const override { return ep0_; }
    DeviceEvent serve_one(ReportHandler& handler) override;
    std::string wait_for_hidraw(int timeout_ms) override;

    // The device controller it is bound to, for example "dummy_udc.0".
    const std::string& udc() const { return udc_; }

private:
    explicit UsbGadget(const DeviceIdentity& identity);
    bool build(std::string* error);
    void tear_down();
    DeviceEvent setup(const void* request, ReportHandler& handler);
    DeviceEvent send(const std::vector<uint8_t>& data, uint16_t requested);
    DeviceEvent receive(std::vector<uint8_t>* data, uint16_t length);
    DeviceEvent acknowledge();
    DeviceEvent stall(bool in);
    std::string find_hidraw() const;

    DeviceIdentity identity_;
    std::string name_;        // of the gadget, its function and its FunctionFS instance
    std::string gadget_dir_;  // in configfs
    std::string mount_dir_;   // where its FunctionFS is mounted
    std::string udc_;         // bound to; empty while not bound
    std::string host_;        // the matching host controller, "dummy_hcd.N"
    std::string hidraw_;      // the node the host side made for it, once seen
    bool mounted_ = false;
    int ep0_ = -1;
    uint8_t idle_ = 0;      // SET_IDLE's duration, which it keeps and answers
    uint8_t protocol_ = 1;  // 1: report protocol
};

}  // namespace tavrin_emu

#endif
