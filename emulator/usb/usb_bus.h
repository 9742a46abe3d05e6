// Emulated transmitters as USB devices on the virtual USB bus of dummy_hcd: the USB
// core enumerates them and the USB HID driver carries every report in a control
// transfer, as with the real transmitter.
#ifndef TAVRIN_EMULATOR_USB_BUS_H
#define TAVRIN_EMULATOR_USB_BUS_H

#include "kernel_bus.h"

namespace tavrin_emu {

class UsbBus : public KernelBus {
public:
    explicit UsbBus(Clock& clock);
};

}  // namespace tavrin_emu

#endif
