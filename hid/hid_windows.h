// The Windows HID class as the feature-report reads of hid_windows.cpp reach it: the
// feature capabilities of a device's preparsed data and HidD_GetFeature, behind an
// interface so that tests can put a stand-in for the class in front of an emulated
// transmitter; and the length of each feature report as the device declares it.
#ifndef TAVRIN_HID_WINDOWS_H
#define TAVRIN_HID_WINDOWS_H

#include <windows.h>

// hidpi.h needs the usage types first, and declares C functions without saying so.
extern "C" {
#include <hidusage.h>

#include <hidpi.h>
}

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hid_platform.h"

// The feature part of a device's capabilities.
struct HIDFeatureCaps {
    size_t longest = 0;  // FeatureReportByteLength: the longest feature report
    std::vector<HIDP_VALUE_CAPS> values;
    std::vector<HIDP_BUTTON_CAPS> buttons;
};

class WindowsHidClass {
public:
    virtual ~WindowsHidClass() = default;
    // HidD_GetPreparsedData, then HidP_GetCaps, HidP_GetValueCaps and HidP_GetButtonCaps
    // for the feature reports. False with the reason in GetLastError.
    virtual bool feature_caps(HANDLE device, HIDFeatureCaps* caps) = 0;
    // HidD_GetFeature: buf[0] names the report. False with the reason in GetLastError.
    virtual bool get_feature(HANDLE device, unsigned char* buf, ULONG len) = 0;
};

// Bytes of feature report `report_id` as the device declares it, the identifier byte
// included as Windows counts it; 0 when the capabilities do not tell: no field with
// that identifier, or a field whose size they leave open (buttons, usage ranges,
// aliases). Whole bytes of padding have no capabilities and are not counted.
size_t hid_declared_feature_length(const HIDFeatureCaps& caps, uint8_t report_id);

// last_error() of a feature read that asked for more bytes than the device declares
// for the report: an application's own code (bit 29), so that no system text is
// taken for it.
constexpr unsigned long HID_ERROR_SHORT_FEATURE_REPORT = 0x20000001ul;

// The Windows operations with the feature reads going through `hid_class`, which must
// outlive them. HIDWindowsPlatform() is the same over the system's HID class.
std::unique_ptr<HIDPlatformOps> HIDWindowsPlatformOver(WindowsHidClass& hid_class);

#endif
