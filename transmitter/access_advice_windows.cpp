// What to do about a transmitter that is missing, or that Windows refuses to open: its HID driver is
// Windows' own and open to every user, so a refusal comes from the system or another
// program.
#include "tavrin_devices.h"

namespace tavrin {

const char* no_transmitter_advice()
{
    return TAVRIN_TRANSLATABLE(
        "check its USB cable and that Device Manager lists it under Human Interface Devices");
}

const char* no_access_advice()
{
    return TAVRIN_TRANSLATABLE(
        "Windows refused to open it: close the programs that may use it and plug the "
        "transmitter in again");
}

}  // namespace tavrin
