// Finding, counting and opening transmitters among the kernel's hidraw nodes, the
// exclusive hold, the order the kernel numbers devices in, and the capabilities the
// transport learns from the descriptor that the kernel hands out.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

#include "kernel_fixture.h"
#include "report_descriptor.h"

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

TEST_F(Devices, TransmittersAreFoundAmongOtherHidDevices) {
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

TEST_F(Devices, AnOpenTransmitterIsHeldExclusively) {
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

// Two transmitters are numbered as the kernel numbers their hidraw nodes: the lowest
// free number first, whatever order they were plugged in.
TEST_F(Devices, TransmittersComeInTheKernelsOrder) {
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

TEST_F(Devices, CapabilitiesComeFromTheDescriptorTheKernelHandsOut) {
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

}  // namespace
}  // namespace kernel_tests
