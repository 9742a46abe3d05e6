// Emulated transmitters served to the kernel through /dev/uhid: the kernel's HID core
// and hidraw see them as USB HID devices, without the USB HID driver in between.
#ifndef TAVRIN_EMULATOR_UHID_BUS_H
#define TAVRIN_EMULATOR_UHID_BUS_H

#include "kernel_bus.h"

namespace tavrin_emu {

class UhidBus : public KernelBus {
public:
    explicit UhidBus(Clock& clock);
};

}  // namespace tavrin_emu

#endif
