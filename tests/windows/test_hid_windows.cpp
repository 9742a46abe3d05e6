// The Windows HID operations where there is no transmitter (wine has no HID devices):
// the search finds none and opening one gives code 1, error texts are the system's
// (FormatMessage), interface paths tell their device, and open failures are told apart.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "HIDDevice.h"
#include "library_reset.h"
#include "tavrin.h"
#include "tavrin_devices.h"

namespace {

constexpr uint16_t kVid = 0x9861;
constexpr uint16_t kPid = 0x0001;

class WindowsHidTest : public testing::Test {
protected:
    void SetUp() override { reset_library(nullptr); }
    void TearDown() override { end_library(); }
    HIDPlatformOps& ops = HIDWindowsPlatform();
};

TEST_F(WindowsHidTest, TheSystemsOperationsAreTheWindowsOnes)
{
    EXPECT_EQ(&HIDSystemPlatform(), &ops);
    EXPECT_EQ(&HIDPlatform(), &ops);
}

TEST_F(WindowsHidTest, WithoutATransmitterNoneIsFoundAndOpeningGivesCodeOne)
{
    for (const std::string& path : ops.list_interfaces()) {
        uint16_t vid = 0, pid = 0;
        EXPECT_FALSE(ops.identify(path, &vid, &pid) && vid == kVid && pid == kPid) << path;
    }
    EXPECT_TRUE(tavrin::find_transmitters(ops).empty());
    EXPECT_EQ(HIDGetConnectedDeviceNum(kVid, kPid), 0);

    HIDDevice* dev = HIDAlloc();
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(HIDOpen(dev, 0, kVid, kPid), HID_ERR_NOT_FOUND);
    EXPECT_EQ(HIDOpen(dev, 3, kVid, kPid), HID_ERR_NOT_FOUND);
    EXPECT_EQ(dev->DeviceOpened, 0);
    EXPECT_EQ(dev->DeviceHandle, HID_INVALID_HANDLE);
    EXPECT_EQ(HIDClose(dev), HID_ERR_NOT_OPEN);
    HIDFree(dev);

    EXPECT_EQ(tavrin_open(0), -1);
    EXPECT_STRNE(tavrin_get_err(), "");
}

// A closed record at the defaults of this system: Windows 7 and later keep no other
// default than the transport's 32 input reports.
TEST_F(WindowsHidTest, AClosedRecordHasTheSystemsDefaults)
{
    HIDDevice* dev = HIDAlloc();
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->MaxReportRequest, 0);
    EXPECT_EQ(HIDGetMaxReportRequest(dev), 32);
    HIDFree(dev);
}

TEST_F(WindowsHidTest, AMissingPathDoesNotOpenAndIsTakenForGone)
{
    const HIDHandle h = ops.open_exclusive("\\\\?\\hid#vid_9861&pid_0001#nothing#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    EXPECT_EQ(h, HID_INVALID_HANDLE);
    const unsigned long code = ops.last_error();
    EXPECT_NE(code, 0u);
    EXPECT_EQ(ops.open_failure(code), HIDOpenFailure::Gone) << code;
}

TEST_F(WindowsHidTest, ErrorTextsAreTheSystemsMessagesWithoutTheirLineEnd)
{
    for (unsigned long code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
                               ERROR_SHARING_VIOLATION}) {
        char expected[256] = "";
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, expected, sizeof expected, nullptr);
        while (n > 0 && (expected[n - 1] == '\n' || expected[n - 1] == '\r' || expected[n - 1] == ' '))
            expected[--n] = '\0';
        const std::string text = ops.error_text(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_EQ(text, expected) << code;
    }
    EXPECT_NE(ops.error_text(ERROR_FILE_NOT_FOUND), ops.error_text(ERROR_ACCESS_DENIED));
}

// A failed request prints the call and the system's code and message on one line.
TEST_F(WindowsHidTest, AFailedRequestPrintsTheCallWithTheSystemsCodeAndText)
{
    HIDDevice* dev = HIDAlloc();
    ASSERT_NE(dev, nullptr);
    testing::internal::CaptureStdout();
    const int result = HIDGetPhysicalDescriptor(dev);
    const std::string printed = testing::internal::GetCapturedStdout();
    HIDFree(dev);

    EXPECT_EQ(result, HID_ERR_IO);
    const unsigned long code = ops.last_error();
    EXPECT_NE(code, 0u);
    EXPECT_EQ(printed, "HidD_GetPhysicalDescriptor() => err=" + std::to_string(code) + " : " +
                           ops.error_text(code) + "\n");
}

TEST_F(WindowsHidTest, InterfacePathsNameTheirDevice)
{
    struct Case {
        const char* path;
        bool known;
        uint16_t vid, pid;
    };
    const Case cases[] = {
        {"\\\\?\\hid#vid_9861&pid_0001#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         true, 0x9861, 0x0001},
        {"\\\\?\\HID#VID_046D&PID_C52B&MI_00#8&2f3a&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         true, 0x046D, 0xC52B},
        // Bluetooth and other buses spell the identifiers otherwise: unknown, so opened.
        {"\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002045e_pid&0800#9&1&0&0000", false,
         0, 0},
        {"\\\\?\\hid#vid_98&pid_0001#x", false, 0, 0},
        {"\\\\?\\hid#vid_98g1&pid_0001#x", false, 0, 0},
        {"\\\\?\\hid#vid_9861#x", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        uint16_t vid = 0xFFFF, pid = 0xFFFF;
        EXPECT_EQ(ops.identify(c.path, &vid, &pid), c.known) << c.path;
        if (c.known) {
            EXPECT_EQ(vid, c.vid) << c.path;
            EXPECT_EQ(pid, c.pid) << c.path;
        }
    }
}

TEST_F(WindowsHidTest, OpenFailuresAreToldApart)
{
    struct Case {
        unsigned long code;
        HIDOpenFailure failure;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, HIDOpenFailure::Gone},
        {ERROR_PATH_NOT_FOUND, HIDOpenFailure::Gone},
        {ERROR_DEVICE_NOT_CONNECTED, HIDOpenFailure::Gone},
        {ERROR_SHARING_VIOLATION, HIDOpenFailure::HeldByOther},
        // Not a right that a user could be given: the system keeps such devices.
        {ERROR_ACCESS_DENIED, HIDOpenFailure::Other},
        {ERROR_GEN_FAILURE, HIDOpenFailure::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ops.open_failure(c.code), c.failure) << c.code;
}

}  // namespace
