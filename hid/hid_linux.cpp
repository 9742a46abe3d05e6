// The HID platform operations on Linux: hidraw nodes found through libudev, one system
// call or ioctl per operation, and errno kept as the last error.
#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <tuple>

#include "hid_platform.h"
#include "holder_linux.h"
#include "report_descriptor.h"
#include "text.h"

// Older kernel headers lack the newer requests (unique name since Linux 5.6, input
// and output reports since 5.11).
#ifndef HIDIOCGRAWUNIQ
#define HIDIOCGRAWUNIQ(len) _IOC(_IOC_READ, 'H', 0x08, len)
#endif
#ifndef HIDIOCGINPUT
#define HIDIOCGINPUT(len) _IOC(_IOC_WRITE | _IOC_READ, 'H', 0x0A, len)
#endif
#ifndef HIDIOCSOUTPUT
#define HIDIOCSOUTPUT(len) _IOC(_IOC_WRITE | _IOC_READ, 'H', 0x0B, len)
#endif

namespace {

// hidraw queues this many input reports per reader.
constexpr unsigned long kInputBuffers = 64;
// The serial number buffer of the Windows call: 256 UTF-16 code units.
constexpr size_t kSerialBytes = 256;

int fd_of(HIDHandle handle) {
    return handle >= 0 && handle <= INT_MAX ? static_cast<int>(handle) : -1;
}

// A report request carries its length in the request code, which has room for 14 bits.
bool fits_request(size_t len) {
    return len > 0 && len <= _IOC_SIZEMASK;
}

// UTF-8 to UTF-16 code units: as many whole characters as fit before the terminating 0.
void utf8_to_utf16(const std::string& text, uint16_t* out, size_t units) {
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        i += decode_utf8(text, i, &cp);
        const size_t need = cp > 0xFFFF ? 2 : 1;
        if (n + need > units - 1)
            break;
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            out[n++] = static_cast<uint16_t>(0xD800 + (cp >> 10));
            out[n++] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out[n++] = static_cast<uint16_t>(cp);
        }
    }
    out[n] = 0;
}

// Calls `read` with the nearest device above a hidraw node of that subsystem (and
// devtype, unless null); false when there is none. The parent belongs to the node's
// record and goes with it.
template <class Read>
bool with_parent(dev_t node, const char* subsystem, const char* devtype, Read read) {
    struct udev* udev = udev_new();
    if (udev == nullptr)
        return false;
    struct udev_device* dev = udev_device_new_from_devnum(udev, 'c', node);
    struct udev_device* parent =
        dev ? udev_device_get_parent_with_subsystem_devtype(dev, subsystem, devtype) : nullptr;
    if (parent != nullptr)
        read(parent);
    udev_device_unref(dev);
    udev_unref(udev);
    return parent != nullptr;
}

// The "serial" attribute of the USB device above a hidraw node; empty when there is
// none (not a USB device, or no serial number string).
std::string usb_parent_serial(int fd) {
    struct stat st;
    if (fstat(fd, &st) < 0 || !S_ISCHR(st.st_mode))
        return "";
    std::string serial;
    with_parent(st.st_rdev, "usb", "usb_device", [&serial](struct udev_device* usb) {
        if (const char* value = udev_device_get_sysattr_value(usb, "serial"))
            serial = value;
    });
    return serial;
}

class LinuxHidraw : public HIDPlatformOps {
public:
    std::vector<std::string> list_interfaces() override;
    bool identify(const std::string& path, uint16_t* vid, uint16_t* pid) override;
    HIDHandle open_exclusive(const std::string& path) override;
    void close(HIDHandle handle) override;
    bool get_attributes(HIDHandle handle, uint16_t* vid, uint16_t* pid) override;
    bool get_caps(HIDHandle handle, HIDCaps* caps) override;
    bool get_num_input_buffers(HIDHandle handle, unsigned long* count) override;
    bool set_feature(HIDHandle handle, const unsigned char* buf, size_t len) override;
    bool get_feature(HIDHandle handle, unsigned char* buf, size_t len) override;
    HIDTransfer write_interrupt(HIDHandle handle, const unsigned char* buf, size_t len,
                                uint32_t timeout_ms) override;
    HIDTransfer read_interrupt(HIDHandle handle, unsigned char* buf, size_t len,
                               uint32_t timeout_ms, size_t* bytes_read) override;
    bool set_output_report(HIDHandle handle, const unsigned char* buf, size_t len) override;
    bool get_input_report(HIDHandle handle, unsigned char* buf, size_t len) override;
    bool flush_queue(HIDHandle handle) override;
    bool get_serial(HIDHandle handle, uint16_t* buf, size_t units) override;
    bool get_physical_descriptor(HIDHandle handle, unsigned char* buf, size_t len) override;
    unsigned long last_error() override { return error_; }
    std::string error_text(unsigned long code) override;
    uint16_t default_max_report_request() override { return 0; }
    bool watch_interfaces() override;
    bool interfaces_changed() override;
    int interfaces_changed_fd() override { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }
    HIDHolder holder(const std::string& path) override;
    ~LinuxHidraw() override;

private:
    bool fail(int code) {
        error_ = static_cast<unsigned long>(code);
        return false;
    }
    bool fail() { return fail(errno); }
    HIDTransfer wait_for(int fd, short events, uint32_t timeout_ms);

    unsigned long error_ = 0;
    long last_holder_ = 0;  // looked at first: a holder tends to stay
    struct udev* monitor_udev_ = nullptr;
    struct udev_monitor* monitor_ = nullptr;
};

LinuxHidraw::~LinuxHidraw() {
    udev_monitor_unref(monitor_);
    udev_unref(monitor_udev_);
}

// The window asks once a second while the transmitter is held: the last holder is
// looked at before every other process.
HIDHolder LinuxHidraw::holder(const std::string& path) {
    HIDFileIdentity node;
    if (!HIDIdentifyFile(path, &node))
        return {};
    const HIDHolder found = HIDFindHolder(node, "/proc", static_cast<long>(getpid()), last_holder_);
    last_holder_ = found.pid;
    return found;
}

// udev's own events, sent once its rules have run, so that a node announced here
// already has the access rights the rules give. Without a running udev (a container)
// libudev hands out a monitor that never hears anything: that counts as no monitor.
bool LinuxHidraw::watch_interfaces() {
    if (monitor_ != nullptr)
        return true;
    if (access("/run/udev/control", F_OK) != 0)
        return false;
    monitor_udev_ = udev_new();
    monitor_ = monitor_udev_ ? udev_monitor_new_from_netlink(monitor_udev_, "udev") : nullptr;
    if (monitor_ == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        monitor_ = udev_monitor_unref(monitor_);
        monitor_udev_ = udev_unref(monitor_udev_);
        return false;
    }
    const int fd = udev_monitor_get_fd(monitor_);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool LinuxHidraw::interfaces_changed() {
    if (monitor_ == nullptr)
        return true;
    bool changed = false;
    errno = 0;
    while (struct udev_device* dev = udev_monitor_receive_device(monitor_)) {
        udev_device_unref(dev);
        changed = true;
    }
    // Notices lost to a full socket buffer are changes too.
    return changed || errno == ENOBUFS;
}

std::vector<std::string> LinuxHidraw::list_interfaces() {
    std::vector<std::tuple<unsigned, unsigned, std::string>> found;  // major, minor, node
    struct udev* udev = udev_new();
    if (udev == nullptr)
        return {};
    struct udev_enumerate* walk = udev_enumerate_new(udev);
    if (walk != nullptr && udev_enumerate_add_match_subsystem(walk, "hidraw") >= 0 &&
        udev_enumerate_scan_devices(walk) >= 0) {
        struct udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(walk)) {
            struct udev_device* dev =
                udev_device_new_from_syspath(udev, udev_list_entry_get_name(entry));
            if (dev == nullptr)
                continue;
            const char* node = udev_device_get_devnode(dev);
            const dev_t number = udev_device_get_devnum(dev);
            if (node != nullptr)
                found.emplace_back(major(number), minor(number), node);
            udev_device_unref(dev);
        }
    }
    udev_enumerate_unref(walk);
    udev_unref(udev);
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(std::get<2>(f));
    return paths;
}

// From udev's record of the node's HID device: the node itself is never opened.
bool LinuxHidraw::identify(const std::string& path, uint16_t* vid, uint16_t* pid) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    bool found = false;
    with_parent(st.st_rdev, "hid", nullptr, [&](struct udev_device* hid) {
        // HID_ID is "bus:vendor:product" in hexadecimal, for example 0003:00009861:00000001.
        const char* id = udev_device_get_property_value(hid, "HID_ID");
        unsigned bus = 0, v = 0, p = 0;
        if (id && std::sscanf(id, "%x:%x:%x", &bus, &v, &p) == 3 && v <= 0xFFFF && p <= 0xFFFF) {
            *vid = static_cast<uint16_t>(v);
            *pid = static_cast<uint16_t>(p);
            found = true;
        }
    });
    return found;
}

HIDHandle LinuxHidraw::open_exclusive(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        fail();
        return HID_INVALID_HANDLE;
    }
    // The transport takes handle 0 for invalid, and a process started with standard
    // streams closed gets them here: keep device descriptors above 2.
    if (fd <= STDERR_FILENO) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int saved = errno;
        ::close(fd);
        if (moved < 0) {
            fail(saved);
            return HID_INVALID_HANDLE;
        }
        fd = moved;
    }
    // Exclusive like the Windows share mode 0: a second holder, in this process or
    // another one, finds the lock taken (EWOULDBLOCK).
    if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
        fail();
        ::close(fd);
        return HID_INVALID_HANDLE;
    }
    return fd;
}

void LinuxHidraw::close(HIDHandle handle) {
    ::close(fd_of(handle));
}

bool LinuxHidraw::get_attributes(HIDHandle handle, uint16_t* vid, uint16_t* pid) {
    struct hidraw_devinfo info;
    if (ioctl(fd_of(handle), HIDIOCGRAWINFO, &info) < 0)
        return fail();
    *vid = static_cast<uint16_t>(info.vendor);  // signed 16-bit in the kernel's struct
    *pid = static_cast<uint16_t>(info.product);
    return true;
}

bool LinuxHidraw::get_caps(HIDHandle handle, HIDCaps* caps) {
    const int fd = fd_of(handle);
    int size = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0)
        return fail();
    if (size < 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return fail(EINVAL);
    struct hidraw_report_descriptor desc;
    desc.size = static_cast<__u32>(size);
    if (ioctl(fd, HIDIOCGRDESC, &desc) < 0)
        return fail();
    std::string why;
    if (!hid_parse_report_descriptor(desc.value, desc.size, caps, &why))
        return fail(EBADMSG);
    return true;
}

bool LinuxHidraw::get_num_input_buffers(HIDHandle, unsigned long* count) {
    *count = kInputBuffers;
    return true;
}

bool LinuxHidraw::set_feature(HIDHandle handle, const unsigned char* buf, size_t len) {
    if (!fits_request(len))
        return fail(EINVAL);
    // The kernel only reads the buffer of a set request.
    if (ioctl(fd_of(handle), HIDIOCSFEATURE(len), const_cast<unsigned char*>(buf)) < 0)
        return fail();
    return true;
}

bool LinuxHidraw::get_feature(HIDHandle handle, unsigned char* buf, size_t len) {
    if (!fits_request(len))
        return fail(EINVAL);
    const int got = ioctl(fd_of(handle), HIDIOCGFEATURE(len), buf);
    if (got < 0)
        return fail();
    // A device that answers fewer bytes has no report of this length; padding the
    // answer with zeros would pass it off as one.
    if (static_cast<size_t>(got) < len)
        return fail(EPROTO);
    return true;
}

bool LinuxHidraw::set_output_report(HIDHandle handle, const unsigned char* buf, size_t len) {
    if (!fits_request(len))
        return fail(EINVAL);
    if (ioctl(fd_of(handle), HIDIOCSOUTPUT(len), const_cast<unsigned char*>(buf)) < 0)
        return fail();
    return true;
}

bool LinuxHidraw::get_input_report(HIDHandle handle, unsigned char* buf, size_t len) {
    if (!fits_request(len))
        return fail(EINVAL);
    if (ioctl(fd_of(handle), HIDIOCGINPUT(len), buf) < 0)
        return fail();
    return true;
}

HIDTransfer LinuxHidraw::wait_for(int fd, short events, uint32_t timeout_ms) {
    if (fd < 0) {
        // poll() skips negative descriptors and would wait the whole timeout for nothing.
        fail(EBADF);
        return HIDTransfer::Failed;
    }
    struct pollfd p = {fd, events, 0};
    const uint32_t limit = std::min<uint32_t>(timeout_ms, INT_MAX);
    const int ms = timeout_ms == HID_INFINITE ? -1 : static_cast<int>(limit);
    const int n = poll(&p, 1, ms);
    if (n < 0) {
        fail();
        return HIDTransfer::Failed;
    }
    if (n == 0) {
        fail(ETIMEDOUT);
        return HIDTransfer::Timeout;
    }
    if (p.revents & POLLNVAL) {
        fail(EBADF);
        return HIDTransfer::Failed;
    }
    // Ready, or hung up / in error: the transfer itself then tells what went wrong.
    return HIDTransfer::Done;
}

HIDTransfer LinuxHidraw::write_interrupt(HIDHandle handle, const unsigned char* buf, size_t len,
                                         uint32_t timeout_ms) {
    const int fd = fd_of(handle);
    const HIDTransfer ready = wait_for(fd, POLLOUT, timeout_ms);
    if (ready != HIDTransfer::Done)
        return ready;
    if (::write(fd, buf, len) < 0) {
        fail();
        return HIDTransfer::Failed;
    }
    return HIDTransfer::Done;
}

// One read is one report. Unlike Windows, hidraw hands out the reports of a device
// without report identifiers without a leading 0 byte.
HIDTransfer LinuxHidraw::read_interrupt(HIDHandle handle, unsigned char* buf, size_t len,
                                        uint32_t timeout_ms, size_t* bytes_read) {
    const int fd = fd_of(handle);
    const HIDTransfer ready = wait_for(fd, POLLIN, timeout_ms);
    if (ready != HIDTransfer::Done)
        return ready;
    const ssize_t n = ::read(fd, buf, len);
    if (n < 0) {
        fail();
        return HIDTransfer::Failed;
    }
    if (bytes_read != nullptr)
        *bytes_read = static_cast<size_t>(n);
    return HIDTransfer::Done;
}

// Reads without blocking until the queue is empty. Each read takes one whole report
// off the queue whatever the buffer's size; the queue holds at most kInputBuffers
// reports, so that many reads empty what was queued when the call began.
bool LinuxHidraw::flush_queue(HIDHandle handle) {
    const int fd = fd_of(handle);
    unsigned char scratch[4096];
    for (unsigned long i = 0; i < kInputBuffers; ++i) {
        const ssize_t n = ::read(fd, scratch, sizeof scratch);
        if (n == 0 || (n < 0 && errno == EAGAIN))
            return true;
        if (n < 0)
            return fail();
    }
    return true;
}

// The kernel's unique name of a USB HID device is its serial number string; when the
// kernel is too old for the request or leaves it empty, the USB device's attribute.
bool LinuxHidraw::get_serial(HIDHandle handle, uint16_t* buf, size_t units) {
    if (buf == nullptr || units == 0)
        return fail(EINVAL);
    const int fd = fd_of(handle);
    char uniq[kSerialBytes + 1] = {};  // the kernel does not terminate a cut name
    int code = ENODATA;
    if (ioctl(fd, HIDIOCGRAWUNIQ(kSerialBytes), uniq) < 0)
        code = errno;
    std::string serial = uniq;
    if (serial.empty())
        serial = usb_parent_serial(fd);
    if (serial.empty())
        return fail(code);
    utf8_to_utf16(serial, buf, units);
    return true;
}

bool LinuxHidraw::get_physical_descriptor(HIDHandle, unsigned char*, size_t) {
    return fail(ENOTSUP);  // hidraw has no request for it
}

std::string LinuxHidraw::error_text(unsigned long code) {
    return std::strerror(static_cast<int>(code));
}

}  // namespace

HIDPlatformOps& HIDLinuxPlatform() {
    static LinuxHidraw linux_hidraw;
    return linux_hidraw;
}

HIDPlatformOps& HIDSystemPlatform() {
    return HIDLinuxPlatform();
}
