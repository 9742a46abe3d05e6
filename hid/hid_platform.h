// The operating-system operations that the HID transport needs. The transport's own
// logic (positions, counting, open by index, result codes, dumps) never reaches the
// system any other way, so another implementation (the emulated transmitter, another
// platform) plugs in here. Select one with HIDSetPlatform before tavrin_init.
#ifndef TAVRIN_HID_PLATFORM_H
#define TAVRIN_HID_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef intptr_t HIDHandle;
constexpr HIDHandle HID_INVALID_HANDLE = -1;

// Wait without limit in the interrupt-pipe transfers.
constexpr uint32_t HID_INFINITE = 0xFFFFFFFFu;

// The capability fields of a device, as the Windows HID parser reports them.
// Report byte lengths count the report identifier byte, and are the length of the
// longest report of that kind (0 when the device has none).
struct HIDCaps {
    uint16_t Usage;
    uint16_t UsagePage;
    uint16_t InputReportByteLength;
    uint16_t OutputReportByteLength;
    uint16_t FeatureReportByteLength;
    uint16_t NumberLinkCollectionNodes;
    uint16_t NumberInputButtonCaps;
    uint16_t NumberInputValueCaps;
    uint16_t NumberInputDataIndices;
    uint16_t NumberOutputButtonCaps;
    uint16_t NumberOutputValueCaps;
    uint16_t NumberOutputDataIndices;
    uint16_t NumberFeatureButtonCaps;
    uint16_t NumberFeatureValueCaps;
    uint16_t NumberFeatureDataIndices;
};

// Outcome of an interrupt-pipe transfer that may be waited for.
enum class HIDTransfer { Done, Timeout, Failed };

// Why an interface would not open, from the code of last_error().
enum class HIDOpenFailure { Gone, HeldByOther, NoPermission, Other };

// The program that holds an interface, as far as this user may see it.
struct HIDHolder {
    long pid = 0;         // 0: not seen
    std::string program;  // "tavrinctl follow-title", else the program's file name
    // The service of the system's or the user's service manager that it runs in
    // ("tavrin-follow-title.service"), empty when none.
    std::string unit;
    bool system_unit = false;  // the system's unit, not the user's

    bool seen() const { return pid != 0; }
};

class HIDPlatformOps {
public:
    virtual ~HIDPlatformOps() = default;

    // Device paths of the HID interfaces present now, in a stable order.
    virtual std::vector<std::string> list_interfaces() = 0;

    // Vendor and product of an interface without opening it, so that a search never
    // touches (or fights over the lock of) a device that other programs use; also works
    // for one held by another program or closed to this user. False when unknown; the
    // last error is left as it was.
    virtual bool identify(const std::string& path, uint16_t* vid, uint16_t* pid) = 0;

    // Opens a path for reading and writing, exclusively. HID_INVALID_HANDLE when the
    // path is gone, not accessible, or held by another holder.
    virtual HIDHandle open_exclusive(const std::string& path) = 0;
    virtual void close(HIDHandle handle) = 0;

    // Vendor and product of an open handle; false once the device has gone.
    virtual bool get_attributes(HIDHandle handle, uint16_t* vid, uint16_t* pid) = 0;
    virtual bool get_caps(HIDHandle handle, HIDCaps* caps) = 0;
    virtual bool get_num_input_buffers(HIDHandle handle, unsigned long* count) = 0;

    virtual bool set_feature(HIDHandle handle, const unsigned char* buf, size_t len) = 0;
    // buf[0] names the report; on success the report is in buf.
    virtual bool get_feature(HIDHandle handle, unsigned char* buf, size_t len) = 0;

    virtual HIDTransfer write_interrupt(HIDHandle handle, const unsigned char* buf, size_t len,
                                        uint32_t timeout_ms) = 0;
    virtual HIDTransfer read_interrupt(HIDHandle handle, unsigned char* buf, size_t len,
                                       uint32_t timeout_ms, size_t* bytes_read) = 0;

    virtual bool set_output_report(HIDHandle handle, const unsigned char* buf, size_t len) = 0;
    virtual bool get_input_report(HIDHandle handle, unsigned char* buf, size_t len) = 0;
    virtual bool flush_queue(HIDHandle handle) = 0;

    // Serial number in UTF-16 code units, zero-terminated within `units`.
    virtual bool get_serial(HIDHandle handle, uint16_t* buf, size_t units) = 0;
    virtual bool get_physical_descriptor(HIDHandle handle, unsigned char* buf, size_t len) = 0;

    // Code and text of the last failed operation.
    virtual unsigned long last_error() = 0;
    virtual std::string error_text(unsigned long code) = 0;

    virtual uint16_t default_max_report_request() = 0;

    // What a failed open_exclusive means. The default reads errno values, as hidraw
    // and the emulated bus give them.
    virtual HIDOpenFailure open_failure(unsigned long code);

    // Who holds the interface at `path` that would not open for another holder: a
    // process of this user, never this one. Not seen (the default) where the system
    // does not tell, or when the holder is another user's.
    virtual HIDHolder holder(const std::string& path);

    // Notice of interfaces plugged in or pulled out, so that a search is needed only
    // after one. Starts watching and says whether the system gives such notice; where
    // it does not (the default), every search must be made.
    virtual bool watch_interfaces() { return false; }
    // Whether an interface came or went since the last call; takes the notices. Always
    // true while not watching.
    virtual bool interfaces_changed() { return true; }
    // A descriptor that poll() finds readable while a notice waits; -1 when there is
    // none to wait on.
    virtual int interfaces_changed_fd() { return -1; }
};

// The operations in use. Passing nullptr selects the default, HIDSystemPlatform(). The
// caller keeps ownership and must keep the object alive while the transport uses it.
void HIDSetPlatform(HIDPlatformOps* ops);
HIDPlatformOps& HIDPlatform();

// The operations of the system the program is built for: Linux hidraw or the Windows
// HID class driver. The build links exactly one of them.
HIDPlatformOps& HIDSystemPlatform();

// On Linux: hidraw nodes found through libudev.
HIDPlatformOps& HIDLinuxPlatform();
// On Windows: SetupAPI and the HID class driver.
HIDPlatformOps& HIDWindowsPlatform();

#endif
