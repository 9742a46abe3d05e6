// tavrin-usb: plugs emulated Tavrin transmitters into this machine as USB devices on
// the virtual bus of dummy_hcd, so that the USB HID driver, hidraw and the real tool
// meet them as they meet the hardware, and keeps them plugged until interrupted.
#include "front_end.h"
#include "usb_bus.h"

int main(int argc, char** argv)
{
    tavrin_emu::FrontEnd front_end{
        "tavrin-usb",
        "usage: tavrin-usb [options]\n"
        "Plugs emulated Tavrin FM transmitters (USB 9861:0001) in as USB gadgets on the\n"
        "virtual bus of dummy_hcd until interrupted (Ctrl-C, or SIGTERM), which unplugs\n"
        "them. Needs root and the modules dummy_hcd, libcomposite and usb_f_fs.\n",
        [](tavrin_emu::Clock& clock) { return std::make_unique<tavrin_emu::UsbBus>(clock); }};
    return tavrin_emu::front_end_main(front_end, argc, argv);
}
