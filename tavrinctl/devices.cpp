// Finding the transmitters present, and why one cannot be opened.
#include "devices.h"

#include <cerrno>
#include <cstdio>

#include "emulated_bus.h"
#include "hid_platform.h"
#include "tavrin.h"

namespace tavrinctl {

namespace {

// Opens each listed interface exclusively to learn its state: one that opens is identified by its
// vendor and product ids and closed again, one that fails is identified by the caller's check and
// keeps its error as a category and a text. The list stays in listing order, and a position in it
// converts to an index among the ready entries alone.
Access access_of_error(unsigned long error)
{
    switch (error) {
    case EBUSY:
    case EWOULDBLOCK:
        return Access::HeldByOther;
    case EACCES:
    case EPERM:
        return Access::NoPermission;
    default:
        return Access::Failed;
    }
}

}  // namespace

std::vector<Transmitter> find_transmitters(HIDPlatformOps& ops, const IdentityCheck& is_transmitter)
{
    std::vector<Transmitter> found;
    for (const std::string& path : ops.list_interfaces()) {
        const HIDHandle handle = ops.open_exclusive(path);
        if (handle != HID_INVALID_HANDLE) {
            uint16_t vid = 0, pid = 0;
            const bool ours = ops.get_attributes(handle, &vid, &pid) && vid == TAVRIN_VID &&
                              pid == TAVRIN_PID;
            ops.close(handle);
            if (ours)
                found.push_back({path, Access::Ready, ""});
            continue;
        }
        // Read before is_transmitter runs, since that check may make system calls of its own that
        // replace the error.
        const unsigned long error = ops.last_error();
        // Gone between the listing and the open: nothing to report.
        if (error == ENOENT || error == ENODEV || !is_transmitter || !is_transmitter(path))
            continue;
        found.push_back({path, access_of_error(error), ops.error_text(error)});
    }
    return found;
}

int open_index(const std::vector<Transmitter>& found, size_t number)
{
    int index = 0;
    // Counts the ready entries before `number`: with ready, held, ready, number 2 gives index 1.
    // The state of entry `number` itself is not looked at.
    for (size_t i = 0; i < number && i < found.size(); ++i)
        if (found[i].access == Access::Ready)
            ++index;
    return index;
}

std::string describe(const Transmitter& t)
{
    switch (t.access) {
    case Access::Ready:
        return "ready";
    case Access::HeldByOther:
        return "held by another program";
    case Access::NoPermission:
        return "no access right";
    case Access::Failed:
        break;
    }
    return "cannot be opened: " + t.error;
}

bool hidraw_is_transmitter(const std::string& path)
{
    uint16_t vid = 0, pid = 0;
    return HIDLinuxNodeIds(path, &vid, &pid) && vid == TAVRIN_VID && pid == TAVRIN_PID;
}

IdentityCheck emulated_identity(tavrin_emu::EmulatedBus& bus)
{
    // The check keeps a reference, so the bus must outlive it.
    return [&bus](const std::string& path) {
        unsigned number = 0;
        char end = 0;
        // %c catches trailing text: "emu:hidraw3" converts one item, "emu:hidraw3x" two.
        // "emu:hidraw03" also reads as 3, hence the comparison with the bus's own path below.
        if (std::sscanf(path.c_str(), "emu:hidraw%u%c", &number, &end) != 1)
            return false;
        const int n = static_cast<int>(number);
        return bus.path(n) == path && bus.transmitter(n) != nullptr;
    };
}

}  // namespace tavrinctl
