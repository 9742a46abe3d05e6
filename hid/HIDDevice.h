// HID transport: finds a HID device by vendor and product identifier, opens it
// exclusively, learns its report lengths and exchanges feature, interrupt-pipe and
// control-pipe reports with it. Byte 0 of every report buffer is the report
// identifier and every length counts that byte.
#ifndef TAVRIN_HID_HIDDEVICE_H
#define TAVRIN_HID_HIDDEVICE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hid_platform.h"

enum {
    HID_OK = 0,
    HID_ERR_NOT_FOUND = 1,
    HID_ERR_NOT_OPEN = 2,
    HID_ERR_ALREADY_OPEN = 3,
    HID_ERR_TIMEOUT = 4,
    HID_ERR_IO = 5,
    HID_ERR_INVALID_HANDLE = 7,
    HID_ERR_BUFFER_SIZE = 8,
};

// At most this many HID interfaces are ever looked at when searching a device.
constexpr unsigned HID_MAX_INTERFACES = 64;

struct HIDDevice {
    HIDHandle DeviceHandle;
    int DeviceOpened;
    uint32_t GetReportTimeout;
    uint32_t SetReportTimeout;
    HIDCaps Caps;
    uint16_t InputReportBufferLength;
    uint16_t OutputReportBufferLength;
    uint16_t FeatureReportBufferLength;
    uint16_t VendorID;
    uint16_t ProductID;
    uint16_t MaxReportRequest;
};

// Record management
HIDDevice* HIDAlloc();
void HIDFree(HIDDevice* dev);
int HIDClose(HIDDevice* dev);

// Finding and opening

// Why an interface could not be opened: what the failure means and the system's text.
struct HIDOpenError {
    HIDOpenFailure failure = HIDOpenFailure::Other;
    std::string text;
};

// Why the last open_exclusive of `ops` failed; asked right after it, before any other
// operation overwrites the last error.
HIDOpenError HIDWhyOpenFailed(HIDPlatformOps& ops);

// What a search for one device made of a HID interface.
enum class HIDLookedAt {
    Other,     // another device, named so by the platform (never opened) or by its attributes
    Match,     // the device searched for, and it opened
    Unopened,  // it could not be opened: HIDInterface::why says why
};

// One HID interface that a search looked at.
struct HIDInterface {
    std::string path;
    // Its vendor and product are known: named by the platform without opening it, or
    // read from it once open.
    bool identified = false;
    uint16_t vid = 0;
    uint16_t pid = 0;
    HIDLookedAt outcome = HIDLookedAt::Other;
    HIDOpenError why;  // of an Unopened one
};

// The interfaces that a search for vid:pid looks at, the first HID_MAX_INTERFACES that
// the platform lists, in its order, each with what the search made of it. One that the
// platform names as another device is never opened; one that opens is closed again.
// HIDGetConnectedDeviceNum and HIDOpen take their devices from the same walk.
std::vector<HIDInterface> HIDListInterfaces(HIDPlatformOps& ops, uint16_t vid, uint16_t pid);

int HIDGetConnectedDeviceNum(uint16_t vid, uint16_t pid);
int HIDOpen(HIDDevice* dev, int index, uint16_t vid, uint16_t pid);
int HIDIsOpened(HIDDevice* dev);
int HIDIsConnected(HIDDevice* dev);

// Exchanges
int HIDSetFeatureReport(HIDDevice* dev, const unsigned char* buf, size_t len);
int HIDGetFeatureReport(HIDDevice* dev, unsigned char* buf, size_t len);
int HIDSetReport_Interrupt(HIDDevice* dev, const unsigned char* buf, size_t len);
int HIDGetReport_Interrupt(HIDDevice* dev, unsigned char* buf, size_t len, uint16_t count,
                           uint32_t* bytes_read);
int HIDSetReport_Control(HIDDevice* dev, const unsigned char* buf, size_t len);
int HIDGetReport_Control(HIDDevice* dev, unsigned char* buf, size_t len);
int HIDFlushBuffers(HIDDevice* dev);

// HIDDevice2: the control-pipe requests. 1 on success, 0 on failure.
int HidD_SetOutputReport(HIDHandle handle, const unsigned char* buf, size_t len);
int HidD_GetInputReport(HIDHandle handle, unsigned char* buf, size_t len);

// Queries and diagnostics
uint16_t HIDGetInputReportBufferLength(const HIDDevice* dev);
uint16_t HIDGetOutputReportBufferLength(const HIDDevice* dev);
uint16_t HIDGetFeatureReportBufferLength(const HIDDevice* dev);
uint16_t HIDGetMaxReportRequest(const HIDDevice* dev);
void HIDGetTimeouts(const HIDDevice* dev, uint32_t* get_timeout, uint32_t* set_timeout);
void HIDSetTimeouts(HIDDevice* dev, uint32_t get_timeout, uint32_t set_timeout);
// The serial number as 8-bit characters, at most 255 of them. For a length of n the
// caller's buffer holds n characters and the terminator, n + 1 bytes in all.
int HIDGetSerialString(HIDDevice* dev, char* buf, size_t len);
void HIDDumpSettings(const HIDDevice* dev);
int HIDGetPhysicalDescriptor(HIDDevice* dev);

#endif
