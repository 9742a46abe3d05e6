// What to do about a transmitter that is missing or closed to this user on Linux: the udev rule
// gives the user of the desktop access to it, and the group plugdev where nobody sits at one.
#include "tavrin_devices.h"

namespace tavrin {

const char* no_transmitter_advice()
{
    return TAVRIN_TRANSLATABLE(
        "check its USB cable; for a transmitter without access right, install the udev rule "
        "70-tavrin.rules (see tavrinctl(1))");
}

const char* no_access_advice()
{
    return TAVRIN_TRANSLATABLE(
        "install the udev rule 70-tavrin.rules and plug the transmitter in again; on a "
        "machine without a desktop seat, also add the user to the group plugdev (sudo "
        "adduser $USER plugdev) and log in again (see \"Access to the transmitter\" in "
        "the README, or tavrinctl(1))");
}

}  // namespace tavrin
