// The session with one transmitter, and the feature-report exchange with its retries.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "HIDDevice.h"
#include "tavrin.h"
#include "tavrin_internal.h"

namespace {

HIDDevice* tavrin_HID = nullptr;
int tavrin_is_open = 0;

constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kRetryPause(100);

// A failed system call is told by the system's own words and code (FormatMessage on
// Windows, strerror on Linux), so that the user reads why, not only that, it failed;
// the transport's code stands alone where no system call was made.
void set_exchange_error(const char* what, int result)
{
    if (result != HID_ERR_IO) {
        tavrin_set_err("USB %s failed: %d\n", what, result);
        return;
    }
    HIDPlatformOps& ops = HIDPlatform();
    const unsigned long code = ops.last_error();
    const std::string reason = ops.error_text(code);
    tavrin_set_err("USB %s failed: %s (error %lu)\n", what,
                   reason.empty() ? "unknown reason" : reason.c_str(), code);
}

// The transmitter sometimes refuses a report while it is busy; three tries spaced
// 100 ms apart ride that out. The pause follows every failed attempt, the last too.
int exchange_with_retries(int (*transfer)(HIDDevice*, unsigned char*, size_t), unsigned char* buf,
                          int len, const char* what)
{
    int result = HID_ERR_NOT_OPEN;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        result = len > 0 ? transfer(tavrin_HID, buf, static_cast<size_t>(len))
                         : HID_ERR_BUFFER_SIZE;
        if (result == HID_OK)
            return 0;
        std::this_thread::sleep_for(kRetryPause);
    }
    set_exchange_error(what, result);
    return -1;
}

int set_feature(HIDDevice* dev, unsigned char* buf, size_t len)
{
    return HIDSetFeatureReport(dev, buf, len);
}

}  // namespace

HIDDevice* tavrin_init()
{
    if (!tavrin_HID)
        tavrin_HID = HIDAlloc();
    return tavrin_HID;
}

void tavrin_done()
{
    if (!tavrin_HID)
        return;
    HIDFree(tavrin_HID);
    tavrin_HID = nullptr;
    tavrin_is_open = 0;
}

int tavrin_open(int index)
{
    tavrin_close();
    // An earlier transmitter's layout must not outlive its session: the one opened
    // now may be a current one plugged in its place.
    tavrin_forget_fw_old();
    const int result = HIDOpen(tavrin_HID, index, TAVRIN_VID, TAVRIN_PID);
    if (result != HID_OK) {
        tavrin_set_err("Cannot open device #%d: %d\n", index, result);
        return -1;
    }
    tavrin_is_open = 1;
    HIDSetTimeouts(tavrin_HID, 100, 100);
    return 0;
}

void tavrin_close()
{
    if (!tavrin_is_open)
        return;
    HIDClose(tavrin_HID);
    tavrin_is_open = 0;
}

int tavrin_connected()
{
    return HIDIsConnected(tavrin_HID);
}

int tavrin_get_device_list()
{
    return HIDGetConnectedDeviceNum(TAVRIN_VID, TAVRIN_PID);
}

int tavrin_set_report(unsigned char* buf, int len)
{
    return exchange_with_retries(set_feature, buf, len, "SetFeatureReport");
}

int tavrin_get_report(unsigned char* buf, int len)
{
    return exchange_with_retries(HIDGetFeatureReport, buf, len, "GetFeatureReport");
}

void tavrin_show_usb()
{
    std::printf("Tavrin USB-HID interface:\n");
    if (tavrin_HID)
        HIDDumpSettings(tavrin_HID);
    else
        std::printf("  Not open.\n");
    std::fflush(stdout);
}
