// The HID platform operations on Windows: SetupAPI lists the HID device interfaces, the
// HID class driver answers through hid.dll and DeviceIoControl, interrupt transfers are
// overlapped and waited for with a limit, and GetLastError with FormatMessage tells
// what failed.
#include <windows.h>

#include <setupapi.h>

// hid.dll's functions are C functions; mingw-w64's headers do not say so themselves.
// hidpi.h needs the usage types first.
extern "C" {
#include <hidusage.h>

#include <hidclass.h>
#include <hidpi.h>
#include <hidsdi.h>
}

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hid_platform.h"
#include "hid_windows.h"

namespace {

// The driver requests of the control pipe, as the class driver numbers them.
static_assert(IOCTL_HID_SET_OUTPUT_REPORT == 0xB0195, "set output report request");
static_assert(IOCTL_HID_GET_INPUT_REPORT == 0xB01A2, "get input report request");

// Buffers of the string and descriptor requests: 256 UTF-16 code units, 128 bytes.
constexpr ULONG kSerialBytes = 512;
constexpr ULONG kPhysicalDescriptorBytes = 128;
// FormatMessage's text, at most this many characters.
constexpr DWORD kErrorTextChars = 256;
// The Variable flag of a main item, in the BitField of its capabilities.
constexpr USHORT kVariableField = 0x02;

HANDLE handle_of(HIDHandle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// "vid_9861&pid_0001" in a USB HID interface path, case as the driver wrote it.
bool hex4(const std::string& text, size_t at, uint16_t* value)
{
    if (at + 4 > text.size())
        return false;
    unsigned v = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        v = v * 16 + digit;
    }
    *value = static_cast<uint16_t>(v);
    return true;
}

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The system's HID class: hid.dll.
class SystemHidClass : public WindowsHidClass {
public:
    bool feature_caps(HANDLE device, HIDFeatureCaps* caps) override;
    bool get_feature(HANDLE device, unsigned char* buf, ULONG len) override
    {
        return HidD_GetFeature(device, buf, len) != FALSE;
    }
};

bool SystemHidClass::feature_caps(HANDLE device, HIDFeatureCaps* caps)
{
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(device, &preparsed))
        return false;
    HIDP_CAPS found{};
    bool ok = HidP_GetCaps(preparsed, &found) == HIDP_STATUS_SUCCESS;
    if (ok) {
        caps->longest = found.FeatureReportByteLength;
        USHORT values = found.NumberFeatureValueCaps;
        caps->values.assign(values, HIDP_VALUE_CAPS{});
        if (values > 0)
            ok = HidP_GetValueCaps(HidP_Feature, caps->values.data(), &values, preparsed) ==
                 HIDP_STATUS_SUCCESS;
        caps->values.resize(std::min<size_t>(values, caps->values.size()));
    }
    if (ok) {
        USHORT buttons = found.NumberFeatureButtonCaps;
        caps->buttons.assign(buttons, HIDP_BUTTON_CAPS{});
        if (buttons > 0)
            ok = HidP_GetButtonCaps(HidP_Feature, caps->buttons.data(), &buttons, preparsed) ==
                 HIDP_STATUS_SUCCESS;
        caps->buttons.resize(std::min<size_t>(buttons, caps->buttons.size()));
    }
    HidD_FreePreparsedData(preparsed);
    if (!ok)
        SetLastError(ERROR_INVALID_DATA);
    return ok;
}

class WindowsHid : public HIDPlatformOps {
public:
    explicit WindowsHid(WindowsHidClass& hid_class) : class_(hid_class) {}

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
    uint16_t default_max_report_request() override;
    HIDOpenFailure open_failure(unsigned long code) override;

private:
    // Keeps the system's code of a failed call; always false, for `return fail();`.
    bool fail() { return fail(GetLastError()); }
    bool fail(DWORD code)
    {
        error_ = code;
        return false;
    }
    // The report calls take a ULONG length: a longer one cannot be what the caller meant.
    bool fits(size_t len) { return len > 0 && len <= 0xFFFFu; }
    // Keeps what the text of HID_ERROR_SHORT_FEATURE_REPORT tells; always false.
    bool fail_short(uint8_t report_id, size_t declared, size_t asked)
    {
        short_report_ = {report_id, declared, asked};
        return fail(HID_ERROR_SHORT_FEATURE_REPORT);
    }
    HIDTransfer overlapped(HIDHandle handle, bool write, void* buf, size_t len, uint32_t timeout_ms,
                           size_t* transferred);

    struct ShortReport {
        uint8_t report_id = 0;
        size_t declared = 0;
        size_t asked = 0;
    };

    WindowsHidClass& class_;
    unsigned long error_ = 0;
    ShortReport short_report_;
};

// One walk of the present HID interfaces: the position is the enumeration index, and a
// failure to read one interface's path ends the list there, as the transport's walk
// ends at the first position without a path.
std::vector<std::string> WindowsHid::list_interfaces()
{
    std::vector<std::string> paths;
    GUID hid_class;
    HidD_GetHidGuid(&hid_class);
    HDEVINFO set =
        SetupDiGetClassDevsA(&hid_class, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        fail();
        return paths;
    }
    for (DWORD position = 0;; ++position) {
        SP_DEVICE_INTERFACE_DATA item{};
        item.cbSize = sizeof item;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hid_class, position, &item))
            break;
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &item, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
            break;
        // DWORD elements keep the record aligned as the structure needs.
        std::vector<DWORD> storage(size / sizeof(DWORD) + 1);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &item, detail, size, nullptr, nullptr))
            break;
        // The path ends within the record even when the driver's text did not.
        const char* text = detail->DevicePath;
        const size_t room = size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
        paths.emplace_back(text, strnlen(text, room));
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// USB HID interface paths name their device: \\?\hid#vid_9861&pid_0001#...
bool WindowsHid::identify(const std::string& path, uint16_t* vid, uint16_t* pid)
{
    const std::string text = lower(path);
    const size_t v = text.find("vid_");
    const size_t p = text.find("&pid_");
    if (v == std::string::npos || p != v + 8)
        return false;
    uint16_t found_vid = 0, found_pid = 0;
    if (!hex4(text, v + 4, &found_vid) || !hex4(text, p + 5, &found_pid))
        return false;
    *vid = found_vid;
    *pid = found_pid;
    return true;
}

HIDHandle WindowsHid::open_exclusive(const std::string& path)
{
    // Share mode 0: while this handle is open nobody else may open the device, and the
    // open fails while somebody else has it.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        fail();
        return HID_INVALID_HANDLE;
    }
    return reinterpret_cast<HIDHandle>(h);
}

void WindowsHid::close(HIDHandle handle)
{
    CloseHandle(handle_of(handle));
}

bool WindowsHid::get_attributes(HIDHandle handle, uint16_t* vid, uint16_t* pid)
{
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(handle_of(handle), &attributes))
        return fail();
    *vid = attributes.VendorID;
    *pid = attributes.ProductID;
    return true;
}

bool WindowsHid::get_caps(HIDHandle handle, HIDCaps* caps)
{
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(handle_of(handle), &preparsed))
        return fail();
    HIDP_CAPS found{};
    const NTSTATUS status = HidP_GetCaps(preparsed, &found);
    HidD_FreePreparsedData(preparsed);
    if (status != HIDP_STATUS_SUCCESS)
        return fail(ERROR_INVALID_DATA);
    caps->Usage = found.Usage;
    caps->UsagePage = found.UsagePage;
    caps->InputReportByteLength = found.InputReportByteLength;
    caps->OutputReportByteLength = found.OutputReportByteLength;
    caps->FeatureReportByteLength = found.FeatureReportByteLength;
    caps->NumberLinkCollectionNodes = found.NumberLinkCollectionNodes;
    caps->NumberInputButtonCaps = found.NumberInputButtonCaps;
    caps->NumberInputValueCaps = found.NumberInputValueCaps;
    caps->NumberInputDataIndices = found.NumberInputDataIndices;
    caps->NumberOutputButtonCaps = found.NumberOutputButtonCaps;
    caps->NumberOutputValueCaps = found.NumberOutputValueCaps;
    caps->NumberOutputDataIndices = found.NumberOutputDataIndices;
    caps->NumberFeatureButtonCaps = found.NumberFeatureButtonCaps;
    caps->NumberFeatureValueCaps = found.NumberFeatureValueCaps;
    caps->NumberFeatureDataIndices = found.NumberFeatureDataIndices;
    return true;
}

bool WindowsHid::get_num_input_buffers(HIDHandle handle, unsigned long* count)
{
    ULONG buffers = 0;
    if (!HidD_GetNumInputBuffers(handle_of(handle), &buffers))
        return fail();
    *count = buffers;
    return true;
}

bool WindowsHid::set_feature(HIDHandle handle, const unsigned char* buf, size_t len)
{
    if (!fits(len))
        return fail(ERROR_INVALID_PARAMETER);
    // The driver only reads the report of a set request.
    if (!HidD_SetFeature(handle_of(handle), const_cast<unsigned char*>(buf),
                         static_cast<ULONG>(len)))
        return fail();
    return true;
}

// HidD_GetFeature answers only TRUE or FALSE: how many bytes the device sent is not
// passed on (the class's own request counts them, the routine drops the count), and a
// buffer longer than the report comes back with the report in front and the rest as it
// was, so that a report the device declares shorter than the caller's length would pass
// for a longer one with zeros in it. Such a read fails here without asking the device,
// as hidraw's short answer fails on Linux. The class refuses a buffer shorter than the
// report as declared (wine with error 87, before asking the device): a caller that wants
// less gets the first `len` bytes of a whole report, and where the declared length is
// unknown, the longest feature report's buffer always suffices.
bool WindowsHid::get_feature(HIDHandle handle, unsigned char* buf, size_t len)
{
    if (!fits(len))
        return fail(ERROR_INVALID_PARAMETER);
    HIDFeatureCaps caps;
    const bool have_caps = class_.feature_caps(handle_of(handle), &caps);
    const size_t declared = have_caps ? hid_declared_feature_length(caps, buf[0]) : 0;
    if (declared != 0 && declared < len)
        return fail_short(buf[0], declared, len);
    const size_t whole = declared != 0 ? declared : std::max(len, caps.longest);
    if (whole == len) {
        if (!class_.get_feature(handle_of(handle), buf, static_cast<ULONG>(len)))
            return fail();
        return true;
    }
    std::vector<unsigned char> report(whole, 0);
    report[0] = buf[0];
    if (!class_.get_feature(handle_of(handle), report.data(), static_cast<ULONG>(whole)))
        return fail();
    std::memcpy(buf, report.data(), len);
    return true;
}

// One overlapped transfer with an event of its own, waited for at most `timeout_ms`;
// one that does not end in time is cancelled, and its end awaited, so that nothing
// writes into the caller's buffer after the return.
HIDTransfer WindowsHid::overlapped(HIDHandle handle, bool write, void* buf, size_t len,
                                   uint32_t timeout_ms, size_t* transferred)
{
    if (len > 0xFFFFFFFFu) {
        fail(ERROR_INVALID_PARAMETER);
        return HIDTransfer::Failed;
    }
    HANDLE h = handle_of(handle);
    OVERLAPPED o{};
    o.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (o.hEvent == nullptr) {
        fail();
        return HIDTransfer::Failed;
    }
    const DWORD n = static_cast<DWORD>(len);
    DWORD done = 0;
    const BOOL started = write ? WriteFile(h, buf, n, &done, &o) : ReadFile(h, buf, n, &done, &o);
    HIDTransfer outcome = HIDTransfer::Done;
    if (!started) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            fail(error);
            outcome = HIDTransfer::Failed;
        } else {
            const DWORD waited = WaitForSingleObject(o.hEvent, timeout_ms);
            if (waited == WAIT_OBJECT_0) {
                if (!GetOverlappedResult(h, &o, &done, FALSE)) {
                    fail();
                    outcome = HIDTransfer::Failed;
                }
            } else {
                fail(waited == WAIT_TIMEOUT ? static_cast<DWORD>(ERROR_TIMEOUT) : GetLastError());
                outcome = waited == WAIT_TIMEOUT ? HIDTransfer::Timeout : HIDTransfer::Failed;
                CancelIo(h);
                DWORD ignored = 0;
                GetOverlappedResult(h, &o, &ignored, TRUE);
            }
        }
    }
    CloseHandle(o.hEvent);
    if (outcome == HIDTransfer::Done && transferred != nullptr)
        *transferred = done;
    return outcome;
}

HIDTransfer WindowsHid::write_interrupt(HIDHandle handle, const unsigned char* buf, size_t len,
                                        uint32_t timeout_ms)
{
    // WriteFile only reads the buffer.
    return overlapped(handle, true, const_cast<unsigned char*>(buf), len, timeout_ms, nullptr);
}

HIDTransfer WindowsHid::read_interrupt(HIDHandle handle, unsigned char* buf, size_t len,
                                       uint32_t timeout_ms, size_t* bytes_read)
{
    return overlapped(handle, false, buf, len, timeout_ms, bytes_read);
}

// The control pipe: one synchronous request to the class driver. The handle was opened
// for overlapped transfers, so the request gets an event to wait on.
bool WindowsHid::set_output_report(HIDHandle handle, const unsigned char* buf, size_t len)
{
    if (!fits(len))
        return fail(ERROR_INVALID_PARAMETER);
    OVERLAPPED o{};
    o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (o.hEvent == nullptr)
        return fail();
    DWORD done = 0;
    BOOL ok = DeviceIoControl(handle_of(handle), IOCTL_HID_SET_OUTPUT_REPORT,
                              const_cast<unsigned char*>(buf), static_cast<DWORD>(len), nullptr, 0,
                              &done, &o);
    if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(handle_of(handle), &o, &done, TRUE);
    const DWORD error = GetLastError();
    CloseHandle(o.hEvent);
    return ok ? true : fail(error);
}

bool WindowsHid::get_input_report(HIDHandle handle, unsigned char* buf, size_t len)
{
    if (!fits(len))
        return fail(ERROR_INVALID_PARAMETER);
    OVERLAPPED o{};
    o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (o.hEvent == nullptr)
        return fail();
    DWORD done = 0;
    BOOL ok = DeviceIoControl(handle_of(handle), IOCTL_HID_GET_INPUT_REPORT, nullptr, 0, buf,
                              static_cast<DWORD>(len), &done, &o);
    if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(handle_of(handle), &o, &done, TRUE);
    const DWORD error = GetLastError();
    CloseHandle(o.hEvent);
    return ok ? true : fail(error);
}

bool WindowsHid::flush_queue(HIDHandle handle)
{
    if (!HidD_FlushQueue(handle_of(handle)))
        return fail();
    return true;
}

bool WindowsHid::get_serial(HIDHandle handle, uint16_t* buf, size_t units)
{
    if (buf == nullptr || units == 0)
        return fail(ERROR_INVALID_PARAMETER);
    wchar_t serial[kSerialBytes / sizeof(wchar_t) + 1] = {};  // one more: always terminated
    if (!HidD_GetSerialNumberString(handle_of(handle), serial, kSerialBytes))
        return fail();
    size_t n = 0;
    while (n + 1 < units && serial[n] != 0) {
        buf[n] = static_cast<uint16_t>(serial[n]);
        ++n;
    }
    buf[n] = 0;
    return true;
}

bool WindowsHid::get_physical_descriptor(HIDHandle handle, unsigned char* buf, size_t len)
{
    unsigned char descriptor[kPhysicalDescriptorBytes] = {};
    if (!HidD_GetPhysicalDescriptor(handle_of(handle), descriptor, sizeof descriptor))
        return fail();
    std::memcpy(buf, descriptor, len < sizeof descriptor ? len : sizeof descriptor);
    return true;
}

// The system's message, in the default language, without its line end.
std::string WindowsHid::error_text(unsigned long code)
{
    if (code == HID_ERROR_SHORT_FEATURE_REPORT)
        return "the device declares feature report " + std::to_string(short_report_.report_id) +
               " with " + std::to_string(short_report_.declared) + " bytes, fewer than the " +
               std::to_string(short_report_.asked) + " asked for";
    char text[kErrorTextChars] = "";
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string message(text, n < sizeof text ? n : 0);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

// How many input reports one read may ask for before a device says: the class driver's
// queue of Windows 2000 and of XP and Server 2003; 0 elsewhere, for the transport's 32.
uint16_t WindowsHid::default_max_report_request()
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT ||
        version.dwMajorVersion != 5)
        return 0;
    if (version.dwMinorVersion == 0)
        return 200;
    return version.dwMinorVersion <= 2 ? 512 : 0;
}

HIDOpenFailure WindowsHid::open_failure(unsigned long code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
        return HIDOpenFailure::Gone;
    case ERROR_SHARING_VIOLATION:
        return HIDOpenFailure::HeldByOther;
    default:
        // Access denied here is not a missing right that a user could be given: Windows
        // opens HID devices to every user, and refuses the ones the system keeps.
        return HIDOpenFailure::Other;
    }
}

}  // namespace

// Report bits summed over the value fields of the report; the caps give no size for a
// button field (an array's fields are wider than a bit), and a range's or an alias's
// fields are not one cap each, so a report with any of those stays unknown.
size_t hid_declared_feature_length(const HIDFeatureCaps& caps, uint8_t report_id)
{
    uint64_t bits = 0;  // 16-bit sizes times 16-bit counts, over many fields
    bool found = false;
    for (const HIDP_BUTTON_CAPS& b : caps.buttons)
        if (b.ReportID == report_id)
            return 0;
    for (const HIDP_VALUE_CAPS& v : caps.values) {
        if (v.ReportID != report_id)
            continue;
        if (v.IsRange || v.IsAlias || !(v.BitField & kVariableField))
            return 0;
        bits += static_cast<uint64_t>(v.BitSize) * v.ReportCount;
        found = true;
    }
    if (!found || bits == 0)
        return 0;
    const uint64_t bytes = 1 + (bits + 7) / 8;
    // No report is longer than the longest: capabilities that say so are not the device's.
    return bytes <= caps.longest ? static_cast<size_t>(bytes) : 0;
}

std::unique_ptr<HIDPlatformOps> HIDWindowsPlatformOver(WindowsHidClass& hid_class)
{
    return std::make_unique<WindowsHid>(hid_class);
}

HIDPlatformOps& HIDWindowsPlatform()
{
    static SystemHidClass system_class;
    static WindowsHid windows_hid(system_class);
    return windows_hid;
}

HIDPlatformOps& HIDSystemPlatform()
{
    return HIDWindowsPlatform();
}
