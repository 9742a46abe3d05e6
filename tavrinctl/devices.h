// Which transmitters are present and whether each can be opened, and why not. The
// access library only counts the transmitters that can be opened now; a user asking
// "where is my transmitter?" also needs the ones held by another program or barred by
// missing access rights, so tavrinctl asks the HID platform operations itself.
#ifndef TAVRIN_TAVRINCTL_DEVICES_H
#define TAVRIN_TAVRINCTL_DEVICES_H

#include <functional>
#include <string>
#include <vector>

class HIDPlatformOps;

namespace tavrin_emu {
class EmulatedBus;
}

namespace tavrinctl {

enum class Access { Ready, HeldByOther, NoPermission, Failed };

struct Transmitter {
    std::string path;
    Access access;
    std::string error;  // the system's text, when it cannot be opened
};

using IdentityCheck = std::function<bool(const std::string& path)>;

// The transmitters present, in the transport's order. An interface that opens is a
// transmitter when its attributes say so; one that does not open, when `is_transmitter`
// says so.
std::vector<Transmitter> find_transmitters(HIDPlatformOps& ops, const IdentityCheck& is_transmitter);

// Position of transmitter `number` of find_transmitters among those that can be opened:
// the index that tavrin_open takes.
int open_index(const std::vector<Transmitter>& found, size_t number);

// The state of a transmitter in a few words, for the list.
std::string describe(const Transmitter& t);

// Identity of a hidraw node from udev's record of its HID device; never opens it.
bool hidraw_is_transmitter(const std::string& path);
// Identity of an interface of the emulated bus.
IdentityCheck emulated_identity(tavrin_emu::EmulatedBus& bus);

}  // namespace tavrinctl

#endif
