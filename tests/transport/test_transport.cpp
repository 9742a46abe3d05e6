// The HID transport against the emulated bus: search, exclusive open by index,
// result codes, the buffers it touches, and what it prints.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "HIDDevice.h"
#include "emulated_bus_fixture.h"

namespace {

using tavrin_emu::TransmitterConfig;

// These tests call the transport's C-style functions on records whose devices exist only on the
// fixture's bus. A test plugs in devices, opens a record by index, vendor and product, and then
// exchanges reports through it. Outcomes are checked from several sides: the returned code, the
// record's own fields, the bus's view of which device is open, and the text captured from standard
// output. Opening comes before any exchange, and a few tests call on a closed record on purpose to
// pin the refusal.
constexpr uint16_t kVid = 0x9861;
constexpr uint16_t kPid = 0x0001;

// A vendor device without report identifiers: one 8-byte input and one 8-byte output report.
const std::vector<uint8_t> kEchoDescriptor = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor)
    0x09, 0x01,        // Usage 1
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x08,
    0x09, 0x02, 0x81, 0x02,  // Input (Data, Var, Abs)
    0x09, 0x03, 0x91, 0x02,  // Output (Data, Var, Abs)
    0xC0,
};

// Ties a device record to a scope: a failed ASSERT returns from the test early, and the destructor
// still hands the record to HIDFree. The conversion operator lets a Record be passed straight to
// the HID functions.
struct Record {
    HIDDevice* dev = HIDAlloc();
    ~Record() { HIDFree(dev); }
    HIDDevice* operator->() const { return dev; }
    operator HIDDevice*() const { return dev; }
};

class Transport : public EmulatedBusTest {};

TEST_F(Transport, NewRecordIsClosedWithUnlimitedTimeouts)
{
    Record rec;
    EXPECT_EQ(rec->DeviceOpened, 0);
    EXPECT_EQ(rec->DeviceHandle, HID_INVALID_HANDLE);
    // Both start at zero, so the all-ones values below can only have come from the call.
    uint32_t get = 0, set = 0;
    HIDGetTimeouts(rec, &get, &set);
    EXPECT_EQ(get, 0xFFFFFFFFu);
    EXPECT_EQ(set, 0xFFFFFFFFu);
    EXPECT_EQ(HIDGetMaxReportRequest(rec), 32) << "platform default 0 reads as 32";
    EXPECT_EQ(HIDClose(rec), HID_ERR_NOT_OPEN);
}

TEST_F(Transport, OpenTakesTheTransmitterAndReadsItsReportLengths)
{
    const int n = bus.plug_transmitter();
    bus.plug_other(0x046d, 0xc52b, kEchoDescriptor);
    Record rec;
    // Set before opening, and with two different values, so that a swap of the two or a reset by
    // open or close would show in the last checks.
    HIDSetTimeouts(rec, 7, 9);
    ASSERT_EQ(HIDOpen(rec, 0, kVid, kPid), HID_OK);
    EXPECT_TRUE(bus.is_open(n));
    EXPECT_EQ(HIDIsOpened(rec), 1);
    EXPECT_EQ(HIDIsConnected(rec), 1);
    EXPECT_EQ(rec->VendorID, kVid);
    EXPECT_EQ(rec->ProductID, kPid);
    EXPECT_EQ(HIDGetFeatureReportBufferLength(rec), 63);
    EXPECT_EQ(HIDGetInputReportBufferLength(rec), 0);
    EXPECT_EQ(HIDGetOutputReportBufferLength(rec), 0);
    EXPECT_EQ(rec->Caps.NumberLinkCollectionNodes, 1);

    // A second open on the same record must be refused without giving up the device it already
    // holds, which the bus confirms next.
    EXPECT_EQ(HIDOpen(rec, 0, kVid, kPid), HID_ERR_ALREADY_OPEN);
    EXPECT_TRUE(bus.is_open(n));

    EXPECT_EQ(HIDClose(rec), HID_OK);
    EXPECT_FALSE(bus.is_open(n));
    EXPECT_EQ(rec->VendorID, 0);
    EXPECT_EQ(HIDGetFeatureReportBufferLength(rec), 0);
    uint32_t get = 0, set = 0;
    HIDGetTimeouts(rec, &get, &set);
    EXPECT_EQ(get, 7u) << "timeouts survive closing";
    EXPECT_EQ(set, 9u);
}

TEST_F(Transport, IndexBeyondThePresentDevicesLeavesNothingOpen)
{
    const int n = bus.plug_transmitter();
    Record rec;
    // The index counts from 0, so with one transmitter present 1 is the first value past the end.
    // A negative index gives the same result code.
    EXPECT_EQ(HIDOpen(rec, 1, kVid, kPid), HID_ERR_NOT_FOUND);
    EXPECT_EQ(HIDOpen(rec, -1, kVid, kPid), HID_ERR_NOT_FOUND);
    EXPECT_FALSE(bus.is_open(n));
    EXPECT_EQ(rec->DeviceOpened, 0);
}

TEST_F(Transport, TwoTransmittersAreTakenInBusOrder)
{
    const int first = bus.plug_transmitter();
    const int second = bus.plug_transmitter();
    Record a, b, c;
    ASSERT_EQ(HIDOpen(a, 0, kVid, kPid), HID_OK);
    EXPECT_TRUE(bus.is_open(first));
    EXPECT_FALSE(bus.is_open(second)) << "the walk closes every device it does not take";
    // The index counts only devices that can be taken now: with the first one held by a, index 0
    // means the second. Once both are held, c finds nothing at index 0.
    ASSERT_EQ(HIDOpen(b, 0, kVid, kPid), HID_OK) << "the held one is skipped";
    EXPECT_TRUE(bus.is_open(second));
    EXPECT_EQ(HIDOpen(c, 0, kVid, kPid), HID_ERR_NOT_FOUND);
}

TEST_F(Transport, CountSkipsHeldDeniedAndForeignDevices)
{
    const int mine = bus.plug_transmitter();
    const int other = bus.plug_transmitter();
    const int denied = bus.plug_transmitter();
    bus.plug_transmitter();
    bus.plug_other(0x046d, 0xc52b, kEchoDescriptor);
    EXPECT_EQ(HIDGetConnectedDeviceNum(kVid, kPid), 4);

    Record rec;
    ASSERT_EQ(HIDOpen(rec, 0, kVid, kPid), HID_OK);
    ASSERT_TRUE(bus.is_open(mine));
    bus.hold_by_other(other, true);
    bus.deny_access(denied, true);
    // Of the four transmitters one is open in rec, one is held elsewhere and one denies access,
    // which leaves 1.
    EXPECT_EQ(HIDGetConnectedDeviceNum(kVid, kPid), 1);
    EXPECT_EQ(HIDGetConnectedDeviceNum(0x046d, 0xc52b), 1);
    EXPECT_TRUE(bus.is_open(mine)) << "counting must not disturb the open device";
}

TEST_F(Transport, OnlyTheFirst64InterfacesAreSearched)
{
    // The fillers take positions 0 to 62, so the transmitter lands on 63, the last position
    // searched.
    for (int i = 0; i < 63; ++i)
        bus.plug_other(0x1234, static_cast<uint16_t>(i), kEchoDescriptor);
    const int at63 = bus.plug_transmitter();
    EXPECT_EQ(HIDGetConnectedDeviceNum(kVid, kPid), 1);
    bus.unplug(at63);
    // Another filler takes the place of the unplugged transmitter and pushes the next one out of
    // range. The limit therefore counts interfaces of any vendor, not matching ones.
    bus.plug_other(0x1234, 0xFFFF, kEchoDescriptor);
    bus.plug_transmitter();  // position 64
    EXPECT_EQ(HIDGetConnectedDeviceNum(kVid, kPid), 0);
    Record rec;
    EXPECT_EQ(HIDOpen(rec, 0, kVid, kPid), HID_ERR_NOT_FOUND);
}

TEST_F(Transport, CloseAndIsOpenedOnARecordWithABadHandle)
{
    Record rec;
    // The fields are written by hand to give a record that claims to be open without any device
    // behind it. Close reports the bad handle but must still reset the record.
    rec->DeviceOpened = 1;
    rec->DeviceHandle = 0;
    rec->VendorID = kVid;
    EXPECT_EQ(HIDClose(rec), HID_ERR_INVALID_HANDLE);
    EXPECT_EQ(rec->DeviceOpened, 0);
    EXPECT_EQ(rec->VendorID, 0);

    rec->DeviceOpened = 1;
    rec->DeviceHandle = HID_INVALID_HANDLE;
    EXPECT_EQ(HIDIsOpened(rec), 0);
    EXPECT_EQ(rec->DeviceOpened, 0) << "reset on the way";
}

TEST_F(Transport, FeatureReportsReachTheDevice)
{
    auto& tx = Plug();
    Record rec;
    ASSERT_EQ(HIDOpen(rec, 0, kVid, kPid), HID_OK);
    // Report 1 carries the value high byte first: 0x27, 0x10 is 0x2710, or 10000.
    const unsigned char set[3] = {1, 0x27, 0x10};
    EXPECT_EQ(HIDSetFeatureReport(rec, set, sizeof set), HID_OK);
    EXPECT_EQ(tx.freq(), 10000);

    unsigned char get[11];
    std::memset(get, 0xAA, sizeof get);
    // The first byte selects the report to read; the 0xAA filling shows that the bytes after it
    // were really replaced.
    get[0] = 3;
    EXPECT_EQ(HIDGetFeatureReport(rec, get, sizeof get), HID_OK);
    EXPECT_EQ(get[0], 3);
    EXPECT_EQ(get[1] << 8 | get[2], 10000);
}

TEST_F(Transport, GetFeatureClearsAllButTheIdentifierEvenWhenRefused)
{
    Plug();
    Record rec;
    ASSERT_EQ(HIDOpen(rec, 0, kVid, kPid), HID_OK);
    unsigned char buf[16];
    std::memset(buf, 0xAA, sizeof buf);
    buf[0] = 99;  // no such report
    testing::internal::CaptureStdout();
    EXPECT_EQ(HIDGetFeatureReport(rec, buf, sizeof buf), HID_ERR_IO);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(buf[0], 99);
    for (size_t i = 1; i < sizeof buf; ++i)
        EXPECT_EQ(buf[i], 0) << "byte " << i;
    EXPECT_EQ(out, "HidD_GetFeature(id=99, size=16) => err=32 : Broken pipe\n");
}

TEST_F(Transport, ExchangesOnAClosedRecordOrAGoneDevice)
{
    const int n = bus.plug_transmitter();
    Record rec;
    unsigned char report[2] = {8, 0};
    EXPECT_EQ(HIDSetFeatureReport(rec, report, 2), HID_ERR_NOT_OPEN);
    EXPECT_EQ(HIDGetFeatureReport(rec, report, 2), HID_ERR_NOT_OPEN);

    ASSERT_EQ(HIDOpen(rec, 0, kVid, kPid), HID_OK);
    // From here the two queries disagree: HIDIsConnected notices that the device is gone, while
    // HIDIsOpened still reports the record's state.
    bus.unplug(n);
    EXPECT_EQ(HIDIsConnected(rec), 0);
    EXPECT_EQ(HIDIsOpened(rec), 1) << "the record stays open until its owner closes it";
    testing::internal::CaptureStdout();
    EXPECT_EQ(HIDSetFeatureReport(rec, report, 2), HID_ERR_IO);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "HidD_SetFeature(id=8, size=2) => err=19 : No such device\n");
    EXPECT_EQ(HIDClose(rec), HID_OK);
}

TEST_F(Transport, InterruptAndControlPipesOnAnEchoDevice)
{
    bus.plug_other(0x1234, 0x5678, kEchoDescriptor);
    Record rec;
    ASSERT_EQ(HIDOpen(rec, 0, 0x1234, 0x5678), HID_OK);
    EXPECT_EQ(HIDGetInputReportBufferLength(rec), 9) << "8 data bytes and the identifier byte";
    EXPECT_EQ(HIDGetOutputReportBufferLength(rec), 9);

    unsigned char out[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // One byte more than the 9-byte report, and more than the array holds, so the length must be
    // refused before the data is used.
    EXPECT_EQ(HIDSetReport_Interrupt(rec, out, 10), HID_ERR_BUFFER_SIZE);
    EXPECT_EQ(HIDSetReport_Interrupt(rec, out, sizeof out), HID_OK);

    unsigned char in[9 * 2];
    uint32_t got = 0;
    EXPECT_EQ(HIDGetReport_Interrupt(rec, in, sizeof in, 1, &got), HID_OK);
    // The count is in bytes, not reports: one report of 9, although the buffer has room for two.
    EXPECT_EQ(got, 9u);
    EXPECT_EQ(std::memcmp(in, out, 9), 0);

    // The only echoed report has been read. With the default unlimited timeout the next read would
    // wait forever; 10 makes it end.
    HIDSetTimeouts(rec, 10, 10);
    got = 12345;
    EXPECT_EQ(HIDGetReport_Interrupt(rec, in, sizeof in, 1, &got), HID_ERR_TIMEOUT);
    EXPECT_EQ(got, 12345u) << "the count is written only on success";

    EXPECT_EQ(HIDSetReport_Control(rec, out, sizeof out), HID_OK);
    unsigned char ctl[9] = {0};
    EXPECT_EQ(HIDGetReport_Control(rec, ctl, 8), HID_ERR_BUFFER_SIZE);
    EXPECT_EQ(HIDGetReport_Control(rec, ctl, sizeof ctl), HID_OK);
    EXPECT_EQ(std::memcmp(ctl, out, 9), 0);
}

TEST_F(Transport, InterruptReadRefusesOversizedRequestsWithoutTouchingTheBuffer)
{
    bus.plug_other(0x1234, 0x5678, kEchoDescriptor);
    Record rec;
    ASSERT_EQ(HIDOpen(rec, 0, 0x1234, 0x5678), HID_OK);
    const uint16_t max = rec->MaxReportRequest;
    ASSERT_GT(max, 0);
    // Large enough for one report over the limit, so only the count can cause the first refusal.
    // With a limit of 64 this is 65 * 9 = 585 bytes.
    std::vector<unsigned char> buf(9u * (max + 1u), 0x5A);
    uint32_t got = 0;
    EXPECT_EQ(HIDGetReport_Interrupt(rec, buf.data(), buf.size(), max + 1, &got),
              HID_ERR_BUFFER_SIZE);
    // Two reports need 18 bytes; 17 is one short, though the count is within the limit.
    EXPECT_EQ(HIDGetReport_Interrupt(rec, buf.data(), 17, 2, &got), HID_ERR_BUFFER_SIZE);
    for (unsigned char b : buf)
        ASSERT_EQ(b, 0x5A);
}

TEST_F(Transport, SerialNumberFitsTheCallersBuffer)
{
    TransmitterConfig config = kSane;
    // Longer than the 255 characters the call returns, so the cut seen below comes from the
    // transport's limit and not from the 300-byte buffer.
    config.serial = std::string(300, 'S');
    Plug(config);
    Record rec;
    std::vector<char> big(300, 'x');
    EXPECT_EQ(HIDGetSerialString(rec, big.data(), big.size()), HID_ERR_NOT_OPEN);
    ASSERT_EQ(HIDOpen(rec, 0, kVid, kPid), HID_OK);

    ASSERT_EQ(HIDGetSerialString(rec, big.data(), big.size()), HID_OK);
    EXPECT_EQ(std::string(big.data()), std::string(255, 'S'));
    EXPECT_EQ(big[255], 0);

    // A length of n takes n characters into a buffer of n + 1 bytes, exactly; the
    // sanitizer build catches a terminator written past them.
    for (size_t n : {size_t{0}, size_t{1}, size_t{4}, size_t{255}}) {
        SCOPED_TRACE(n);
        std::vector<char> exact(n + 1, 'x');
        // The length passed leaves out the terminator: n = 4 writes 4 characters and a zero into 5
        // bytes, and n = 0 writes only the zero.
        ASSERT_EQ(HIDGetSerialString(rec, exact.data(), n), HID_OK);
        EXPECT_EQ(std::string(exact.data()), std::string(n, 'S'));
    }
}

TEST_F(Transport, SettingsDumpAndPhysicalDescriptor)
{
    Plug();
    Record rec;
    ASSERT_EQ(HIDOpen(rec, 0, kVid, kPid), HID_OK);
    HIDSetTimeouts(rec, 100, 100);
    testing::internal::CaptureStdout();
    HIDDumpSettings(rec);
    // Called while output is still captured, so its error line must follow the dump in the
    // expected text.
    EXPECT_EQ(HIDGetPhysicalDescriptor(rec), HID_ERR_IO);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "  VID:PID = 9861:0001\n"
              "  DeviceOpened = 1\n"
              "  GetReportTimeout = 100\n"
              "  SetReportTimeout = 100\n"
              "  InputReportBufferLength = 0\n"
              "  OutputReportBufferLength = 0\n"
              "  FeatureReportBufferLength = 63\n"
              "  NumberLinkCollectionNodes = 1\n"
              "  NumberFeatureButtonCaps = 0\n"
              "  NumberFeatureValueCaps = 10\n"
              "  NumberFeatureDataIndices = 10\n"
              "  MaxReportRequest = 64\n"
              "HidD_GetPhysicalDescriptor() => err=" + std::to_string(ENOTSUP) + " : " +
                  std::strerror(ENOTSUP) + "\n");
}

}  // namespace
