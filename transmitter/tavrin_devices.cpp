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

constexpr char kFollowTitleUnit[] = "tavrin-follow-title.service";

}  // namespace

// The transport looks no further than this; a transmitter beyond could not be opened.
static_assert(TAVRIN_MAX_INTERFACES == HID_MAX_INTERFACES,
              "the library's interface limit is the transport's");

std::vector<Transmitter> find_transmitters(HIDPlatformOps& ops)
{
    std::vector<Transmitter> found;
    for (const HIDInterface& looked : HIDListInterfaces(ops, TAVRIN_VID, TAVRIN_PID)) {
        if (looked.outcome == HIDLookedAt::Match) {
            found.push_back({looked.path, Access::Ready, "", HIDHolder()});
        } else if (worth_telling(looked)) {
            const Access access = access_of(looked.why.failure);
            // Only a held one has a holder worth the look through every process.
            found.push_back({looked.path, access, looked.why.text,
                             access == Access::HeldByOther ? ops.holder(looked.path) : HIDHolder()});
        }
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

std::string holder_name(const HIDHolder& holder)
{
    if (!holder.seen())
        return "another program";
    return holder.program + " (process " + std::to_string(holder.pid) + ")";
}

std::string stop_command(const HIDHolder& holder)
{
    if (!holder.seen() || holder.unit != kFollowTitleUnit)
        return "";
    return holder.system_unit ? "sudo systemctl stop tavrin-follow-title"
                              : "systemctl --user stop tavrin-follow-title";
}

std::string describe(const Transmitter& t)
{
    switch (t.access) {
    case Access::Ready:
        return "ready";
    case Access::HeldByOther: {
        const std::string stop = stop_command(t.holder);
        return "held by " + holder_name(t.holder) + (stop.empty() ? "" : "; stop it with: " + stop);
    }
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
