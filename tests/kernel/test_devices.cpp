// Finding, counting and opening transmitters among the kernel's hidraw nodes, the
// exclusive hold, the order the kernel numbers devices in, that the search never opens
// a node of another device, and the capabilities the transport learns from the
// descriptor that the kernel hands out.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "kernel_fixture.h"
#include "report_descriptor.h"
#include "tavrin_devices.h"

namespace kernel_tests {
namespace {

// Frequency that tells transmitters apart: each test plugs them with its own.
TransmitterConfig tuned_to(uint16_t freq, const char* serial) {
    TransmitterConfig c = quick_config();
    c.freq = freq;
    c.serial = serial;
    return c;
}

uint16_t open_and_read_freq(int index) {
    EXPECT_EQ(tavrin_open(index), 0) << tavrin_get_err();
    tavrin_info info{};
    EXPECT_EQ(tavrin_get_info(&info), 0) << tavrin_get_err();
    return info.freq;
}

class Devices : public KernelTest {};

TEST_P(Devices, TransmittersAreFoundAmongOtherHidDevices) {
    // Devices that come first in the kernel's numbering and are not transmitters: one of
    // another vendor, one of the transmitter's vendor with another product.
    int other = plug_other(0x046D, 0xC52B);
    int same_vendor = plug_other(0x9861, 0x0002);
    int first = plug(tuned_to(9000, "A"));
    int second = plug(tuned_to(9500, "B"));
    ASSERT_TRUE(!HasFailure());

    std::vector<std::string> listed = HIDPlatform().list_interfaces();
    for (int n : {other, same_vendor, first, second})
        EXPECT_NE(std::find(listed.begin(), listed.end(), bus.hidraw_path(n)), listed.end())
            << bus.hidraw_path(n) << " is not listed";

    EXPECT_EQ(HIDGetConnectedDeviceNum(TAVRIN_VID, TAVRIN_PID), 2);
    EXPECT_EQ(HIDGetConnectedDeviceNum(0x046D, 0xC52B), 1);
    EXPECT_EQ(tavrin_get_device_list(), 2);

    EXPECT_EQ(open_and_read_freq(0), 9000);
    EXPECT_EQ(open_and_read_freq(1), 9500);

    EXPECT_EQ(tavrin_open(2), -1);
    EXPECT_STREQ(tavrin_get_err(), "Cannot open device #2: 1\n");
}

TEST_P(Devices, AnOpenTransmitterIsHeldExclusively) {
    int n = plug();
    ASSERT_GE(n, 0);
    ASSERT_EQ(tavrin_open(0), 0) << tavrin_get_err();

    // Neither counted nor opened again, by this process or another holder.
    EXPECT_EQ(tavrin_get_device_list(), 0);
    HIDDevice* other = HIDAlloc();
    EXPECT_EQ(HIDOpen(other, 0, TAVRIN_VID, TAVRIN_PID), HID_ERR_NOT_FOUND);
    EXPECT_EQ(other->DeviceOpened, 0);
    EXPECT_EQ(tavrin_connected(), 1);

    tavrin_close();
    EXPECT_EQ(tavrin_get_device_list(), 1);

    // Held by another program: a lock on its own open of the node.
    int held = open(bus.hidraw_path(n).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0) << strerror(errno);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0) << strerror(errno);
    EXPECT_EQ(tavrin_get_device_list(), 0);
    EXPECT_EQ(tavrin_open(0), -1);
    EXPECT_STREQ(tavrin_get_err(), "Cannot open device #0: 1\n");
    close(held);

    EXPECT_EQ(HIDOpen(other, 0, TAVRIN_VID, TAVRIN_PID), HID_OK);
    EXPECT_EQ(HIDIsConnected(other), 1);
    HIDFree(other);
}

// Another process opens a node and holds its exclusive lock until released, like a
// program that uses a security key or a game pad.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) {
        int ready[2], release[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // Only system calls here: the parent has other threads.
            close(ready[0]);
            close(release[1]);
            const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            const char locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'L' : 'F';
            (void)!write(ready[1], &locked, 1);
            char byte;
            while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char locked = 0;
        while (read(ready[0], &locked, 1) < 0 && errno == EINTR) {
        }
        close(ready[0]);
        locked_ = locked == 'L';
    }
    ~LockHolder() {
        if (release_ >= 0)
            close(release_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }
    bool locked() const { return pid_ > 0 && locked_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

// Opens of the watched nodes, counted from inotify's IN_OPEN events.
class OpenWatch {
public:
    OpenWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool watch(const std::string& path) {
        const int wd = inotify_add_watch(fd_, path.c_str(), IN_OPEN);
        if (wd < 0)
            return false;
        paths_[wd] = path;
        return true;
    }
    std::map<std::string, int> opens() {
        std::map<std::string, int> count;
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->mask & IN_OPEN)
                    ++count[paths_[event->wd]];
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int fd_;
    std::map<int, std::string> paths_;
};

// The search runs every second while the window waits for a transmitter: it must not
// open the node of a device that is not one, least of all one whose lock another
// program holds. udev knows who each node is without opening it.
TEST_P(Devices, TheSearchNeverOpensANodeOfAnotherDevice) {
    const int key = plug_other(0x1050, 0x0407);
    const int same_vendor = plug_other(0x9861, 0x0002);
    const int tx = plug();
    ASSERT_TRUE(!HasFailure());
    LockHolder holder(bus.hidraw_path(key));
    ASSERT_TRUE(holder.locked()) << "the other program could not lock " << bus.hidraw_path(key);

    OpenWatch watch;
    for (int n : {key, same_vendor, tx})
        ASSERT_TRUE(watch.watch(bus.hidraw_path(n))) << std::strerror(errno);

    EXPECT_EQ(HIDGetConnectedDeviceNum(TAVRIN_VID, TAVRIN_PID), 1);
    EXPECT_EQ(tavrin_get_device_list(), 1);
    const std::vector<tavrin::Transmitter> found = tavrin::find_transmitters(HIDPlatform());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, bus.hidraw_path(tx));
    EXPECT_EQ(found[0].access, tavrin::Access::Ready);
    ASSERT_EQ(tavrin_open(0), 0) << tavrin_get_err();
    EXPECT_EQ(tavrin_connected(), 1);

    std::map<std::string, int> opens = watch.opens();
    EXPECT_EQ(opens[bus.hidraw_path(key)], 0) << "the locked node of another program was opened";
    EXPECT_EQ(opens[bus.hidraw_path(same_vendor)], 0) << "another product's node was opened";
    // inotify merges repeated events that wait unread: the four opens may read as one.
    EXPECT_GE(opens[bus.hidraw_path(tx)], 1) << "the watch sees the transmitter's opens";
}

// Two transmitters are numbered as the kernel numbers their hidraw nodes: the lowest
// free number first, whatever order they were plugged in.
TEST_P(Devices, TransmittersComeInTheKernelsOrder) {
    int a = plug(tuned_to(8800, "A"));
    int b = plug(tuned_to(9900, "B"));
    int c = plug(tuned_to(10700, "C"));
    for (int n : {a, b, c})
        ASSERT_GE(n, 0);
    std::string node_of_a = bus.hidraw_path(a);

    bus.unplug(a);
    int d = plug(tuned_to(10100, "D"));  // plugged last, takes the node A left free
    ASSERT_GE(d, 0);
    ASSERT_EQ(bus.hidraw_path(d), node_of_a);

    EXPECT_EQ(open_and_read_freq(0), 10100);
    EXPECT_EQ(open_and_read_freq(1), 9900);
    EXPECT_EQ(open_and_read_freq(2), 10700);
}

TEST_P(Devices, CapabilitiesComeFromTheDescriptorTheKernelHandsOut) {
    int n = plug();
    ASSERT_GE(n, 0);

    // The descriptor as hidraw gives it out is the device's, byte for byte.
    int fd = open(bus.hidraw_path(n).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    int size = 0;
    ASSERT_EQ(ioctl(fd, HIDIOCGRDESCSIZE, &size), 0) << strerror(errno);
    hidraw_report_descriptor desc{};
    desc.size = static_cast<__u32>(size);
    ASSERT_EQ(ioctl(fd, HIDIOCGRDESC, &desc), 0) << strerror(errno);
    close(fd);
    const Bytes device_descriptor = TransmitterModel::report_descriptor();
    EXPECT_EQ(Bytes(desc.value, desc.value + desc.size), device_descriptor);

    HIDCaps parsed{};
    std::string why;
    ASSERT_TRUE(hid_parse_report_descriptor(device_descriptor.data(), device_descriptor.size(),
                                            &parsed, &why))
        << why;

    HIDDevice* dev = HIDAlloc();
    ASSERT_EQ(HIDOpen(dev, 0, TAVRIN_VID, TAVRIN_PID), HID_OK);
    EXPECT_EQ(dev->VendorID, 0x9861);
    EXPECT_EQ(dev->ProductID, 0x0001);
    EXPECT_EQ(dev->FeatureReportBufferLength, 63);
    EXPECT_EQ(dev->InputReportBufferLength, 0);
    EXPECT_EQ(dev->OutputReportBufferLength, 0);
    EXPECT_EQ(dev->MaxReportRequest, 64);
    EXPECT_EQ(dev->Caps.UsagePage, 0xFF00);
    EXPECT_EQ(dev->Caps.NumberLinkCollectionNodes, 1);
    EXPECT_EQ(0, std::memcmp(&dev->Caps, &parsed, sizeof parsed))
        << "the capabilities read through the kernel differ from the device's descriptor";

    char serial[64];
    EXPECT_EQ(HIDGetSerialString(dev, serial, sizeof serial - 1), HID_OK);
    EXPECT_STREQ(serial, quick_config().serial.c_str());
    HIDFree(dev);
}

// What udev shows of a transmitter above its hidraw node, where the device search
// looks. The USB transmitter has a USB device there with the strings and release number
// of its descriptors; uhid's has none, so the serial number comes from the HID layer.
TEST_P(Devices, TheUsbParentCarriesTheTransmittersIdentity) {
    TransmitterConfig config = quick_config();
    config.serial = "TAV0042";
    config.versions[0] = 1;
    config.versions[1] = 12;
    const int n = plug(config);
    ASSERT_GE(n, 0);
    const std::string node = bus.hidraw_path(n);

    std::map<std::string, std::string> usb;
    bool has_usb_parent = false;
    struct stat st;
    ASSERT_EQ(stat(node.c_str(), &st), 0) << node;
    struct udev* udev = udev_new();
    struct udev_device* dev = udev_device_new_from_devnum(udev, 'c', st.st_rdev);
    ASSERT_NE(dev, nullptr);
    if (struct udev_device* parent =
            udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device")) {
        has_usb_parent = true;
        for (const char* attr :
             {"idVendor", "idProduct", "bcdDevice", "manufacturer", "product", "serial"}) {
            const char* value = udev_device_get_sysattr_value(parent, attr);
            usb[attr] = value ? value : "(none)";
        }
    }
    std::string hid_name;
    struct udev_device* hid_parent =
        udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr);
    const char* name =
        hid_parent ? udev_device_get_property_value(hid_parent, "HID_NAME") : nullptr;
    if (name != nullptr)
        hid_name = name;
    EXPECT_EQ(hid_name, "Tavrin FM transmitter (emulated)");
    udev_device_unref(dev);
    udev_unref(udev);

    if (GetParam() == Kind::Usb) {
        ASSERT_TRUE(has_usb_parent);
        const std::map<std::string, std::string> expected = {
            {"idVendor", "9861"},   {"idProduct", "0001"},
            {"bcdDevice", "0112"},  // the firmware version 1.12 in binary-coded decimal
            {"manufacturer", "Tavrin"}, {"product", "FM transmitter (emulated)"},
            {"serial", "TAV0042"}};
        EXPECT_EQ(usb, expected);
    } else {
        EXPECT_FALSE(has_usb_parent);
    }

    // Either way the access library reads the same serial number and release number.
    int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    hidraw_devinfo info{};
    ASSERT_EQ(ioctl(fd, HIDIOCGRAWINFO, &info), 0) << strerror(errno);
    EXPECT_EQ(info.bustype, 3);  // BUS_USB
    close(fd);
    HIDDevice* hid = HIDAlloc();
    ASSERT_EQ(HIDOpen(hid, 0, TAVRIN_VID, TAVRIN_PID), HID_OK);
    char serial[64] = {};
    EXPECT_EQ(HIDGetSerialString(hid, serial, sizeof serial - 1), HID_OK);
    EXPECT_STREQ(serial, "TAV0042");
    HIDFree(hid);
}

KERNEL_TEST_SUITE(Devices);

}  // namespace
}  // namespace kernel_tests
