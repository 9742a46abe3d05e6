// Finding the transmitters present, and why one cannot be opened.
#include "tavrin_devices.h"

#include "HIDDevice.h"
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

// Of a transmitter that cannot be opened there is something to tell, unless it went
// between the listing and the open, or its identity is unknown: then nothing can be said.
bool worth_telling(const HIDInterface& looked)
{
    return looked.outcome == HIDLookedAt::Unopened && looked.identified &&
           looked.why.failure != HIDOpenFailure::Gone;
}

}  // namespace

// The transport looks no further than this; a transmitter beyond could not be opened.
static_assert(TAVRIN_MAX_INTERFACES == HID_MAX_INTERFACES,
              "the library's interface limit is the transport's");

std::vector<Transmitter> find_transmitters(HIDPlatformOps& ops)
{
    std::vector<Transmitter> found;
    for (const HIDInterface& looked : HIDListInterfaces(ops, TAVRIN_VID, TAVRIN_PID)) {
        if (looked.outcome == HIDLookedAt::Match)
            found.push_back({looked.path, Access::Ready, ""});
        else if (worth_telling(looked))
            found.push_back({looked.path, access_of(looked.why.failure), looked.why.text});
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

void DeviceWatch::start()
{
    if (!started_) {
        started_ = true;
        watching_ = HIDPlatform().watch_interfaces();
    }
}

bool DeviceWatch::search_needed()
{
    start();
    const bool notice = HIDPlatform().interfaces_changed();
    return !watching_ || !settled_ || notice;
}

int DeviceWatch::fd()
{
    start();
    return watching_ ? HIDPlatform().interfaces_changed_fd() : -1;
}

}  // namespace tavrin
