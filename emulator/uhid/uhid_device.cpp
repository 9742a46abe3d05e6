// One virtual HID device on /dev/uhid: creation, the event loop step, the answers to
// report requests, destruction, and finding the hidraw node the kernel made for it.
#include "uhid_device.h"

#include "uhid_bus.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/uhid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace tavrin_emu {

namespace {

// Makes a HID device out of an open /dev/uhid descriptor and exchanges whole uhid_event structures
// with the kernel over it. After create has written the creation event, serve_one reads one event
// at a time, passes report requests to the handler and writes back a reply carrying the request's
// id. Destroying the device writes a last event and closes the descriptor. The hidraw node is
// found separately, by searching sysfs for the device's phys text; that wait reads no events, so
// another thread must be serving the device meanwhile.
bool write_event(int fd, const uhid_event& ev)
{
    ssize_t n;
    do {
        n = write(fd, &ev, sizeof ev);
    } while (n < 0 && errno == EINTR);
    // One write carries one event, so a shorter count is a failure rather than something to
    // continue.
    return n == static_cast<ssize_t>(sizeof ev);
}

// Cuts the text to leave room for the terminator: 70 characters into a 64-byte field keep 63. room
// must be at least 1, or room - 1 would wrap. A phys that is cut here no longer equals the full
// text that the node search compares with.
void copy_text(uint8_t* dst, size_t room, const std::string& text)
{
    size_t n = std::min(text.size(), room - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = 0;
}

ReportType report_type(uint8_t rtype)
{
    switch (rtype) {
    case UHID_FEATURE_REPORT:
        return ReportType::Feature;
    case UHID_OUTPUT_REPORT:
        return ReportType::Output;
    // Anything that is neither feature nor output counts as input.
    default:
        return ReportType::Input;
    }
}

}  // namespace

std::unique_ptr<UhidDevice> UhidDevice::create(const DeviceIdentity& identity, std::string* error)
{
    // The upper limit is the size of the event's rd_data array, so this check guards the copy
    // below as well as the narrowing to 16 bits.
    if (identity.report_descriptor.empty() ||
        identity.report_descriptor.size() > HID_MAX_DESCRIPTOR_SIZE) {
        *error = "the report descriptor must hold 1 to " + std::to_string(HID_MAX_DESCRIPTOR_SIZE) +
                 " bytes";
        return nullptr;
    }
    // Non-blocking lets serve_one report None when nothing is pending, which is how a caller that
    // drains events knows to stop.
    int fd = open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Saved at once, because building the message may change errno before the tests below.
        int code = errno;
        *error = std::string("cannot open /dev/uhid: ") + strerror(code);
        if (code == ENOENT)
            *error += " (load the driver: sudo modprobe uhid)";
        else if (code == EACCES || code == EPERM)
            *error += " (it needs root)";
        return nullptr;
    }
    uhid_event ev;
    // The whole structure is written, so fields not set below must be zero rather than leftovers
    // from the stack.
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_CREATE2;
    uhid_create2_req& req = ev.u.create2;
    copy_text(req.name, sizeof req.name, identity.name);
    copy_text(req.phys, sizeof req.phys, identity.phys);
    copy_text(req.uniq, sizeof req.uniq, identity.serial);
    req.rd_size = static_cast<uint16_t>(identity.report_descriptor.size());
    req.bus = 0x03;  // BUS_USB
    req.vendor = identity.vendor;
    req.product = identity.product_id;
    req.version = identity.version;
    std::memcpy(req.rd_data, identity.report_descriptor.data(), identity.report_descriptor.size());
    if (!write_event(fd, ev)) {
        *error = std::string("uhid refused the device: ") + strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // The constructor is private, which rules out make_unique. From here the object owns the
    // descriptor and closes it.
    return std::unique_ptr<UhidDevice>(new UhidDevice(fd, identity.phys));
}

UhidDevice::~UhidDevice()
{
    destroy();
}

void UhidDevice::destroy()
{
    // Makes a second call harmless: the destructor calls this again after an explicit destroy.
    if (fd_ < 0)
        return;
    // Destroy explicitly rather than by closing: a thread still polling the descriptor
    // holds a reference that would delay the release until its poll ends.
    uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_DESTROY;
    write_event(fd_, ev);
    ::close(fd_);
    // Marks the device as gone; serve_one then answers Broken without touching the descriptor.
    fd_ = -1;
}

bool UhidDevice::read_event(void* ev)
{
    ssize_t n;
    do {
        n = read(fd_, ev, sizeof(uhid_event));
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

// The id ties the answer to its request, so it must be the one that came with the event. A refusal
// sends an error and no data, and the content of report is then ignored.
bool UhidDevice::reply_get(uint32_t id, bool ok, const std::vector<uint8_t>& report)
{
    uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_GET_REPORT_REPLY;
    ev.u.get_report_reply.id = id;
    ev.u.get_report_reply.err = ok ? 0 : EIO;
    if (ok) {
        // Limits the copy to the event's data array; a longer report is cut.
        size_t n = std::min(report.size(), static_cast<size_t>(UHID_DATA_MAX));
        ev.u.get_report_reply.size = static_cast<uint16_t>(n);
        std::memcpy(ev.u.get_report_reply.data, report.data(), n);
    }
    return write_event(fd_, ev);
}

// A set has no data to return, only its outcome.
bool UhidDevice::reply_set(uint32_t id, bool ok)
{
    uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_SET_REPORT_REPLY;
    ev.u.set_report_reply.id = id;
    ev.u.set_report_reply.err = ok ? 0 : EIO;
    return write_event(fd_, ev);
}

// Handles at most one event per call. The handler runs inside this call, and only for get and set
// requests; the other events are just named to the caller. Broken covers a destroyed device, a
// failed read and a reply that could not be written.
DeviceEvent UhidDevice::serve_one(ReportHandler& handler)
{
    if (fd_ < 0)
        return DeviceEvent::Broken;
    uhid_event ev;
    if (!read_event(&ev))
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? DeviceEvent::None : DeviceEvent::Broken;
    switch (ev.type) {
    case UHID_START:
        return DeviceEvent::Started;
    case UHID_STOP:
        return DeviceEvent::Stopped;
    case UHID_OPEN:
        return DeviceEvent::Opened;
    case UHID_CLOSE:
        return DeviceEvent::Closed;
    case UHID_GET_REPORT: {
        const uhid_get_report_req& req = ev.u.get_report;
        std::vector<uint8_t> report;
        Reply reply = handler.get_report(report_type(req.rtype), req.rnum, &report);
        // No reply is written, so the kernel's request stays open until the caller destroys the
        // device.
        if (reply == Reply::Unanswered)
            return DeviceEvent::Unanswered;
        return reply_get(req.id, reply == Reply::Accept, report) ? DeviceEvent::Request
                                                                 : DeviceEvent::Broken;
    }
    case UHID_SET_REPORT: {
        const uhid_set_report_req& req = ev.u.set_report;
        // The size comes with the event; the limit keeps the handler from reading beyond the data
        // array.
        size_t len = std::min(static_cast<size_t>(req.size), static_cast<size_t>(UHID_DATA_MAX));
        const ReportType type = report_type(req.rtype);
        // uhid delivers the data along with the request, so the check and the set follow each
        // other directly, and a refusal by either gives the same error reply. An empty set is
        // refused here because data[0] would hold no identifier.
        Reply reply = len == 0 ? Reply::Refuse : handler.check_set_report(type, req.data[0], len);
        if (reply == Reply::Accept)
            reply = handler.set_report(type, req.data, len);
        if (reply == Reply::Unanswered)
            return DeviceEvent::Unanswered;
        return reply_set(req.id, reply == Reply::Accept) ? DeviceEvent::Request
                                                         : DeviceEvent::Broken;
    }
    default:
        // Output reports on the interrupt pipe: the transmitter has none and drops them.
        return DeviceEvent::Other;
    }
}

// Goes through the hidraw entries in sysfs and reads the uevent text of the HID device behind each
// one.
std::string find_hidraw_by_phys(const std::string& phys)
{
    DIR* dir = opendir("/sys/class/hidraw");
    if (!dir)
        return "";
    std::string found;
    // Compared with the whole line, so a phys ending in /1 does not match one ending in /10.
    const std::string wanted = "HID_PHYS=" + phys;
    while (dirent* entry = readdir(dir)) {
        std::string node = entry->d_name;
        // Also skips the entries for the directory itself and its parent.
        if (node.compare(0, 6, "hidraw") != 0)
            continue;
        // A node that vanishes during the search gives a stream that yields no lines, and is
        // passed over.
        std::ifstream uevent("/sys/class/hidraw/" + node + "/device/uevent");
        std::string line;
        while (std::getline(uevent, line)) {
            if (line == wanted) {
                found = "/dev/" + node;
                break;
            }
        }
        // The break above leaves only the loop over lines; this one ends the search. Neither
        // returns directly, so the directory is closed below.
        if (!found.empty())
            break;
    }
    closedir(dir);
    return found;
}

std::string wait_for_hidraw_by_phys(const std::string& phys, int timeout_ms)
{
    // The kernel adds the HID device from a work queue after UHID_CREATE2 returns.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Looks before it checks the time, so even a timeout of 0 makes one attempt.
    for (;;) {
        std::string node = find_hidraw_by_phys(phys);
        struct stat st;
        // The sysfs entry can appear before the node in /dev, and a caller will want to open the
        // path, so both must be there.
        if (!node.empty() && stat(node.c_str(), &st) == 0)
            return node;
        if (std::chrono::steady_clock::now() >= deadline)
            return "";
        // A pause between attempts: a wait of 5000 ms makes at most about 1000 searches.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string UhidDevice::wait_for_hidraw(int timeout_ms)
{
    // Uses the phys text kept from create, the only link between this object and its node.
    return wait_for_hidraw_by_phys(phys_, timeout_ms);
}

// The kernel adds the device from a work queue after the request returns.
UhidBus::UhidBus(Clock& clock) : KernelBus(clock, attach_with<UhidDevice>(), 5000)
{
}

}  // namespace tavrin_emu
