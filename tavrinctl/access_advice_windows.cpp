// What to do about a transmitter that is missing or refused on Windows: its HID driver
// is Windows' own and open to every user, so a refusal comes from the system or another
// program.
#include "session.h"

namespace tavrinctl {

const char kNoTransmitter[] =
    "no transmitter found; check its USB cable and that Device Manager lists it under "
    "Human Interface Devices; to try tavrinctl without one, use --emulate";
const char kNoAccessAdvice[] =
    "Windows refused to open it: close the programs that may use it and plug the "
    "transmitter in again";

}  // namespace tavrinctl
