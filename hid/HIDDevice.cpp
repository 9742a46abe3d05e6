// The HID transport's own logic: device search by position, exclusive open by index,
// result codes, and the diagnostic dumps. The operating system is reached only through
// HIDPlatform(), so the same code runs on hidraw and on the emulated bus.
#include "HIDDevice.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every operation in this file reaches the system through this one pointer, read again at each
// call. While it is null the system platform answers. A handle means something only to the
// platform that opened it, so the pointer must not change while a device is open.
HIDPlatformOps* selected_platform = nullptr;

// Interface paths as the platform listed them when a walk began. One snapshot per walk
// keeps the order stable while the walk opens devices one after another.
using InterfaceList = std::vector<std::string>;

// Zero counts as invalid besides HID_INVALID_HANDLE, so a platform has to hand out handles other
// than 0; the hidraw one moves low descriptors above 2 for this.
bool valid_handle(HIDHandle handle)
{
    return handle != HID_INVALID_HANDLE && handle != 0;
}

// Brings a record to the closed state. The two timeouts and Caps are left alone: timeouts set by
// the caller survive a close and reopen, and Caps keeps the last capabilities read. With the
// lengths at 0, the interrupt write refuses any non-empty buffer.
void ResetDeviceData(HIDDevice* dev)
{
    dev->DeviceHandle = HID_INVALID_HANDLE;
    dev->DeviceOpened = 0;
    dev->VendorID = 0;
    dev->ProductID = 0;
    dev->InputReportBufferLength = 0;
    dev->OutputReportBufferLength = 0;
    dev->FeatureReportBufferLength = 0;
    dev->MaxReportRequest = HIDPlatform().default_max_report_request();
}

// Prints the failing call and the system's text for the last error; returns the code.
unsigned long ShowLastError(const char* format, ...) __attribute__((format(printf, 1, 2)));
unsigned long ShowLastError(const char* format, ...)
{
    HIDPlatformOps& ops = HIDPlatform();
    // Taken before anything is printed, so that no later call can replace the error being
    // reported.
    const unsigned long code = ops.last_error();
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf(" => err=%lu : %s\n", code, ops.error_text(code).c_str());
    std::fflush(stdout);
    return code;
}

// Returns 0 at the end of the snapshot or at HID_MAX_INTERFACES, whichever comes first, which is
// what ends the walk. With 70 interfaces listed, positions 0 to 63 are given and 64 is refused.
int GetHidDevicePath(const InterfaceList& present, unsigned position, std::string* path)
{
    if (position >= HID_MAX_INTERFACES || position >= present.size())
        return 0;
    *path = present[position];
    return 1;
}

// Asks the open device itself instead of comparing stored numbers, so a failed query also counts
// as no match. HIDIsConnected relies on that.
int CheckDeviceByVidPid(HIDHandle handle, uint16_t vid, uint16_t pid)
{
    uint16_t dev_vid = 0;
    uint16_t dev_pid = 0;
    if (!HIDPlatform().get_attributes(handle, &dev_vid, &dev_pid))
        return 0;
    return dev_vid == vid && dev_pid == pid;
}

// What the search for vid:pid makes of one interface; a matching one is left open in
// *handle. One that the platform identifies as another device is not even opened: the
// search runs every second, and keyboards or security keys that other programs hold
// (some with the same exclusive lock) must not be disturbed. Of one it cannot identify,
// the attributes tell once it is open.
HIDInterface LookAtInterface(HIDPlatformOps& ops, const std::string& path, uint16_t vid,
                             uint16_t pid, HIDHandle* handle)
{
    HIDInterface looked;
    looked.path = path;
    uint16_t known_vid = 0, known_pid = 0;
    looked.identified = ops.identify(path, &known_vid, &known_pid);
    if (looked.identified) {
        looked.vid = known_vid;
        looked.pid = known_pid;
        // The outcome is still the default, Other, and *handle is untouched.
        if (known_vid != vid || known_pid != pid)
            return looked;
    }
    const HIDHandle opened = ops.open_exclusive(path);
    if (!valid_handle(opened)) {
        looked.outcome = HIDLookedAt::Unopened;
        // Must directly follow the failed open: another operation would overwrite the last error.
        looked.why = HIDWhyOpenFailed(ops);
        return looked;
    }
    // The attributes of the opened device replace what the platform said before. If they cannot be
    // read, the interface ends up unidentified with 0:0, is closed and stays Other, even when the
    // platform had named it as a match.
    known_vid = known_pid = 0;
    looked.identified = ops.get_attributes(opened, &known_vid, &known_pid);
    looked.vid = known_vid;
    looked.pid = known_pid;
    if (looked.identified && known_vid == vid && known_pid == pid) {
        looked.outcome = HIDLookedAt::Match;
        *handle = opened;
    } else {
        ops.close(opened);
    }
    return looked;
}

// No matching interface is kept open: the walk only looks. Any negative number does
// the same, as HIDOpen's index may be.
constexpr int kKeepNone = -1;

// The one walk over the interfaces that a search looks at. Every interface it opens is
// closed again, except the matching one numbered `keep` (the matching ones counted from
// 0): the walk ends there and gives back its handle, else HID_INVALID_HANDLE. What it
// made of each interface goes to *seen when that is given.
HIDHandle WalkInterfaces(HIDPlatformOps& ops, uint16_t vid, uint16_t pid, int keep,
                         std::vector<HIDInterface>* seen)
{
    const InterfaceList present = ops.list_interfaces();
    int number = 0;
    std::string path;
    for (unsigned position = 0; GetHidDevicePath(present, position, &path); ++position) {
        HIDHandle handle = HID_INVALID_HANDLE;
        HIDInterface looked = LookAtInterface(ops, path, vid, pid, &handle);
        // Read before the record is moved into *seen, since a moved-from record should not be
        // consulted.
        const bool match = looked.outcome == HIDLookedAt::Match;
        if (seen)
            seen->push_back(std::move(looked));
        if (!match)
            continue;
        // Only matching interfaces that opened advance the number. With keep = 1 and three of
        // them, the first compares 0 and is closed, the second compares 1 and is returned open,
        // and the third is never looked at. With a negative keep the comparison never holds, so
        // the walk visits the whole list.
        if (number++ == keep)
            return handle;
        ops.close(handle);
    }
    return HID_INVALID_HANDLE;
}

// Needs DeviceHandle to be set already. A failure is not reported: the lengths keep the 0 from the
// reset, MaxReportRequest keeps the platform's default, and the device stays open.
void ReadCapabilities(HIDDevice* dev)
{
    HIDPlatformOps& ops = HIDPlatform();
    HIDCaps caps{};
    if (!ops.get_caps(dev->DeviceHandle, &caps))
        return;
    dev->Caps = caps;
    if (caps.InputReportByteLength != 0)
        dev->InputReportBufferLength = caps.InputReportByteLength;
    if (caps.OutputReportByteLength != 0)
        dev->OutputReportBufferLength = caps.OutputReportByteLength;
    if (caps.FeatureReportByteLength != 0)
        dev->FeatureReportBufferLength = caps.FeatureReportByteLength;
    unsigned long buffers = 0;
    // Replaces the default only when the platform can tell; hidraw answers 64 here.
    if (ops.get_num_input_buffers(dev->DeviceHandle, &buffers))
        dev->MaxReportRequest = static_cast<uint16_t>(buffers);
}

// Folds the platform's outcome into a result code. Details of a failure stay in the platform's
// last error.
int TransferResult(HIDTransfer outcome)
{
    switch (outcome) {
    case HIDTransfer::Done:
        return HID_OK;
    case HIDTransfer::Timeout:
        return HID_ERR_TIMEOUT;
    case HIDTransfer::Failed:
        break;
    }
    return HID_ERR_IO;
}

}  // namespace

// Stores the pointer without taking ownership, so the object must outlive its use. Null goes back
// to the system platform.
void HIDSetPlatform(HIDPlatformOps* ops)
{
    selected_platform = ops;
}

HIDPlatformOps& HIDPlatform()
{
    return selected_platform ? *selected_platform : HIDSystemPlatform();
}

// Default reading of an error code as an errno value. EWOULDBLOCK is what a non-blocking flock
// gives when another holder has the lock, hence HeldByOther. A platform whose codes are not errno
// values needs its own mapping.
HIDOpenFailure HIDPlatformOps::open_failure(unsigned long code)
{
    switch (code) {
    case ENOENT:
    case ENODEV:
        return HIDOpenFailure::Gone;
    case EBUSY:
    case EWOULDBLOCK:
        return HIDOpenFailure::HeldByOther;
    case EACCES:
    case EPERM:
        return HIDOpenFailure::NoPermission;
    default:
        return HIDOpenFailure::Other;
    }
}

// Default for a platform that cannot tell who holds an interface: an empty answer.
HIDHolder HIDPlatformOps::holder(const std::string&)
{
    return {};
}

// ---- Record management

HIDDevice* HIDAlloc()
{
    HIDDevice* dev = new (std::nothrow) HIDDevice{};
    if (!dev)
        return nullptr;
    // Set here and not in ResetDeviceData, so that closing a device does not undo the caller's
    // timeouts.
    dev->GetReportTimeout = HID_INFINITE;
    dev->SetReportTimeout = HID_INFINITE;
    ResetDeviceData(dev);
    return dev;
}

// Closes an open device first, so its handle is not lost with the record. The result of the close
// is ignored, since a record that was never opened is fine here.
void HIDFree(HIDDevice* dev)
{
    if (!dev)
        return;
    HIDClose(dev);
    delete dev;
}

int HIDClose(HIDDevice* dev)
{
    if (!dev || !dev->DeviceOpened)
        return HID_ERR_NOT_OPEN;
    int result = HID_OK;
    if (valid_handle(dev->DeviceHandle))
        HIDPlatform().close(dev->DeviceHandle);
    else
        result = HID_ERR_INVALID_HANDLE;
    // Runs even when the handle was invalid, so the record is closed afterwards whichever code is
    // returned, and a second close gives HID_ERR_NOT_OPEN.
    ResetDeviceData(dev);
    return result;
}

// ---- Finding and opening

HIDOpenError HIDWhyOpenFailed(HIDPlatformOps& ops)
{
    // The code is fetched once, so the meaning and the text describe the same error.
    const unsigned long code = ops.last_error();
    return {ops.open_failure(code), ops.error_text(code)};
}

std::vector<HIDInterface> HIDListInterfaces(HIDPlatformOps& ops, uint16_t vid, uint16_t pid)
{
    std::vector<HIDInterface> seen;
    WalkInterfaces(ops, vid, pid, kKeepNone, &seen);
    return seen;
}

// Counts the matching interfaces that could be opened exclusively at this moment. One held by
// another program, or by a record of this process, is Unopened and not counted.
int HIDGetConnectedDeviceNum(uint16_t vid, uint16_t pid)
{
    int count = 0;
    for (const HIDInterface& looked : HIDListInterfaces(HIDPlatform(), vid, pid))
        if (looked.outcome == HIDLookedAt::Match)
            ++count;
    return count;
}

// The index counts from 0 among the matching interfaces that open, so one already held shifts the
// numbers of those after it. A negative index, one past the last match and a device that refuses
// to open all give HID_ERR_NOT_FOUND.
int HIDOpen(HIDDevice* dev, int index, uint16_t vid, uint16_t pid)
{
    if (!dev)
        return HID_ERR_NOT_OPEN;
    if (dev->DeviceOpened)
        return HID_ERR_ALREADY_OPEN;
    const HIDHandle handle = WalkInterfaces(HIDPlatform(), vid, pid, index, nullptr);
    if (!valid_handle(handle))
        return HID_ERR_NOT_FOUND;
    dev->VendorID = vid;
    dev->ProductID = pid;
    dev->DeviceOpened = 1;
    dev->DeviceHandle = handle;
    ReadCapabilities(dev);
    return HID_OK;
}

// Also repairs a record marked open whose handle is invalid, by resetting it. It does not ask the
// device; HIDIsConnected does.
int HIDIsOpened(HIDDevice* dev)
{
    if (!dev || !dev->DeviceOpened)
        return 0;
    if (valid_handle(dev->DeviceHandle))
        return 1;
    ResetDeviceData(dev);
    return 0;
}

int HIDIsConnected(HIDDevice* dev)
{
    if (!dev || !dev->DeviceOpened)
        return 0;
    return CheckDeviceByVidPid(dev->DeviceHandle, dev->VendorID, dev->ProductID);
}

// ---- Feature reports

int HIDSetFeatureReport(HIDDevice* dev, const unsigned char* buf, size_t len)
{
    if (!dev || !dev->DeviceOpened)
        return HID_ERR_NOT_OPEN;
    // An empty buffer has no report identifier, and the error message below reads buf[0].
    if (len == 0)
        return HID_ERR_BUFFER_SIZE;
    if (HIDPlatform().set_feature(dev->DeviceHandle, buf, len))
        return HID_OK;
    ShowLastError("HidD_SetFeature(id=%d, size=%lu)", buf[0], static_cast<unsigned long>(len));
    return HID_ERR_IO;
}

int HIDGetFeatureReport(HIDDevice* dev, unsigned char* buf, size_t len)
{
    if (!dev || !dev->DeviceOpened)
        return HID_ERR_NOT_OPEN;
    if (len == 0)
        return HID_ERR_BUFFER_SIZE;
    // Byte 0 keeps the report identifier that the request needs; the rest is cleared so no old
    // data remains. The length check above keeps len - 1 from wrapping around.
    std::memset(buf + 1, 0, len - 1);
    if (HIDPlatform().get_feature(dev->DeviceHandle, buf, len))
        return HID_OK;
    ShowLastError("HidD_GetFeature(id=%d, size=%lu)", buf[0], static_cast<unsigned long>(len));
    return HID_ERR_IO;
}

// ---- Interrupt pipe

int HIDSetReport_Interrupt(HIDDevice* dev, const unsigned char* buf, size_t len)
{
    if (!dev)
        return HID_ERR_NOT_OPEN;
    // Checked before the open state, so a closed record, whose length is 0, answers a non-empty
    // buffer with HID_ERR_BUFFER_SIZE.
    if (len > dev->OutputReportBufferLength)
        return HID_ERR_BUFFER_SIZE;
    if (!HIDIsOpened(dev))
        return HID_ERR_NOT_OPEN;
    return TransferResult(
        HIDPlatform().write_interrupt(dev->DeviceHandle, buf, len, dev->SetReportTimeout));
}

int HIDGetReport_Interrupt(HIDDevice* dev, unsigned char* buf, size_t len, uint16_t count,
                           uint32_t* bytes_read)
{
    if (!dev)
        return HID_ERR_NOT_OPEN;
    // Room for `count` whole reports: with 65-byte reports and a count of 2, 130 bytes are wanted,
    // and a shorter buffer is refused. A count above MaxReportRequest is refused too.
    const size_t wanted = static_cast<size_t>(dev->InputReportBufferLength) * count;
    if (wanted > len || count > dev->MaxReportRequest)
        return HID_ERR_BUFFER_SIZE;
    // Clears the whole buffer, not just the wanted part, and does so even if the device then
    // proves not to be open.
    std::memset(buf, 0, len);
    if (!HIDIsOpened(dev))
        return HID_ERR_NOT_OPEN;
    size_t got = 0;
    const int result = TransferResult(
        HIDPlatform().read_interrupt(dev->DeviceHandle, buf, wanted, dev->GetReportTimeout, &got));
    // The caller's count is written only on success; after a timeout or an error it keeps its old
    // value.
    if (result == HID_OK && bytes_read)
        *bytes_read = static_cast<uint32_t>(got);
    return result;
}

// ---- Control pipe

int HIDSetReport_Control(HIDDevice* dev, const unsigned char* buf, size_t len)
{
    // HIDIsOpened accepts null, so no separate check is needed.
    if (!HIDIsOpened(dev))
        return HID_ERR_NOT_OPEN;
    if (HidD_SetOutputReport(dev->DeviceHandle, buf, len))
        return HID_OK;
    ShowLastError("HidD_SetOutputReport(%lu)", static_cast<unsigned long>(len));
    return HID_ERR_IO;
}

int HIDGetReport_Control(HIDDevice* dev, unsigned char* buf, size_t len)
{
    if (!dev)
        return HID_ERR_NOT_OPEN;
    if (len == 0 || len < dev->InputReportBufferLength)
        return HID_ERR_BUFFER_SIZE;
    // Saved because clearing the buffer would wipe the identifier that selects the report.
    const unsigned char report_id = buf[0];
    std::memset(buf, 0, len);
    buf[0] = report_id;
    if (!HIDIsOpened(dev))
        return HID_ERR_NOT_OPEN;
    // Asks for exactly one report of the device's input length, even when the caller's buffer is
    // longer; the remainder stays zero.
    if (HidD_GetInputReport(dev->DeviceHandle, buf, dev->InputReportBufferLength))
        return HID_OK;
    ShowLastError("HidD_GetInputReport()");
    return HID_ERR_IO;
}

// Answers 1 for success and 0 for failure, unlike the HID_ codes, where 0 is success. The handle
// is passed on without checking that the device is open.
int HIDFlushBuffers(HIDDevice* dev)
{
    if (!dev)
        return 0;
    return HIDPlatform().flush_queue(dev->DeviceHandle) ? 1 : 0;
}

// ---- Queries and diagnostics

uint16_t HIDGetInputReportBufferLength(const HIDDevice* dev)
{
    return dev->InputReportBufferLength;
}

uint16_t HIDGetOutputReportBufferLength(const HIDDevice* dev)
{
    return dev->OutputReportBufferLength;
}

uint16_t HIDGetFeatureReportBufferLength(const HIDDevice* dev)
{
    return dev->FeatureReportBufferLength;
}

uint16_t HIDGetMaxReportRequest(const HIDDevice* dev)
{
    // A stored 0 means no figure is known and is answered as 32; the record itself is not changed.
    return dev->MaxReportRequest ? dev->MaxReportRequest : 32;
}

void HIDGetTimeouts(const HIDDevice* dev, uint32_t* get_timeout, uint32_t* set_timeout)
{
    *get_timeout = dev->GetReportTimeout;
    *set_timeout = dev->SetReportTimeout;
}

void HIDSetTimeouts(HIDDevice* dev, uint32_t get_timeout, uint32_t set_timeout)
{
    if (!dev)
        return;
    dev->GetReportTimeout = get_timeout;
    dev->SetReportTimeout = set_timeout;
}

// A serial number that cannot be read also gives HID_ERR_NOT_OPEN, with the caller's buffer
// untouched. Longer numbers are cut: a `len` of 10 writes 11 bytes, at most 10 characters and the
// terminator.
int HIDGetSerialString(HIDDevice* dev, char* buf, size_t len)
{
    if (!dev || !dev->DeviceOpened)
        return HID_ERR_NOT_OPEN;
    uint16_t serial[256] = {};
    if (!HIDPlatform().get_serial(dev->DeviceHandle, serial, 256))
        return HID_ERR_NOT_OPEN;
    // No serial number is longer than 255 characters, whatever `len` allows.
    const size_t n = len < 255 ? len : 255;
    std::memset(buf, 0, n + 1);  // n characters and the terminator
    for (size_t i = 0; i < n && serial[i] != 0; ++i)
        buf[i] = static_cast<char>(serial[i] & 0xFF);
    return HID_OK;
}

void HIDDumpSettings(const HIDDevice* dev)
{
    std::printf("  VID:PID = %04x:%04x\n", dev->VendorID, dev->ProductID);
    std::printf("  DeviceOpened = %d\n", dev->DeviceOpened);
    std::printf("  GetReportTimeout = %u\n", dev->GetReportTimeout);
    std::printf("  SetReportTimeout = %u\n", dev->SetReportTimeout);
    std::printf("  InputReportBufferLength = %d\n", dev->InputReportBufferLength);
    std::printf("  OutputReportBufferLength = %d\n", dev->OutputReportBufferLength);
    std::printf("  FeatureReportBufferLength = %d\n", dev->FeatureReportBufferLength);
    std::printf("  NumberLinkCollectionNodes = %d\n", dev->Caps.NumberLinkCollectionNodes);
    std::printf("  NumberFeatureButtonCaps = %d\n", dev->Caps.NumberFeatureButtonCaps);
    std::printf("  NumberFeatureValueCaps = %d\n", dev->Caps.NumberFeatureValueCaps);
    std::printf("  NumberFeatureDataIndices = %d\n", dev->Caps.NumberFeatureDataIndices);
    std::printf("  MaxReportRequest = %d\n", dev->MaxReportRequest);
    std::fflush(stdout);
}

// Prints all 128 bytes, including zeros the platform left unfilled. A null record is passed on as
// an invalid handle. hidraw has no such request, so there this prints the error and returns
// HID_ERR_IO.
int HIDGetPhysicalDescriptor(HIDDevice* dev)
{
    unsigned char descriptor[128] = {};
    const HIDHandle handle = dev ? dev->DeviceHandle : HID_INVALID_HANDLE;
    if (!HIDPlatform().get_physical_descriptor(handle, descriptor, sizeof descriptor)) {
        ShowLastError("HidD_GetPhysicalDescriptor()");
        return HID_ERR_IO;
    }
    for (unsigned char byte : descriptor)
        std::printf("%02X ", byte);
    std::printf("\n");
    std::fflush(stdout);
    return HID_OK;
}
