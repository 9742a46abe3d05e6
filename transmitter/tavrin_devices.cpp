// Finding the transmitters present, and why one cannot be opened.
#include "tavrin_devices.h"

#include "HIDDevice.h"
#include "hid_platform.h"
#include "tavrin.h"

namespace tavrin {

namespace {

Access access_of(HIDOpenFailure failure)
{
    switch (failure) {
    case HIDOpenFailure::HeldByOther:
        return Access::HeldByOther;
    case HIDOpenFailure::NoPermission:
        return Access::NoPermission;
    case HIDOpenFailure::Gone:
    case HIDOpenFailure::Other:
        break;
    }
    return Access::Failed;
}

bool is_transmitter(uint16_t vid, uint16_t pid)
{
    return vid == TAVRIN_VID && pid == TAVRIN_PID;
}

}  // namespace

std::vector<Transmitter> find_transmitters(HIDPlatformOps& ops)
{
    std::vector<Transmitter> found;
    const std::vector<std::string> present = ops.list_interfaces();
    // The transport looks no further than this; a transmitter beyond could not be opened.
    const size_t looked_at = present.size() < HID_MAX_INTERFACES ? present.size()
                                                                   : HID_MAX_INTERFACES;
    for (size_t position = 0; position < looked_at; ++position) {
        const std::string& path = present[position];
        uint16_t vid = 0, pid = 0;
        const bool known = ops.identify(path, &vid, &pid);
        if (known && !is_transmitter(vid, pid))
            continue;
        const HIDHandle handle = ops.open_exclusive(path);
        if (handle != HID_INVALID_HANDLE) {
            const bool ours = ops.get_attributes(handle, &vid, &pid) && is_transmitter(vid, pid);
            ops.close(handle);
            if (ours)
                found.push_back({path, Access::Ready, ""});
            continue;
        }
        const unsigned long error = ops.last_error();
        const HIDOpenFailure failure = ops.open_failure(error);
        // Gone between the listing and the open: nothing to report. Of a device that
        // cannot be opened and cannot be identified, nothing can be said.
        if (failure == HIDOpenFailure::Gone || !known)
            continue;
        found.push_back({path, access_of(failure), ops.error_text(error)});
    }
    return found;
}

std::vector<Transmitter> find_transmitters()
{
    return find_transmitters(HIDPlatform());
}

int open_index(const std::vector<Transmitter>& found, size_t number)
{
    int index = 0;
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

}  // namespace tavrin
