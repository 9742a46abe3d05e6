// The emulated bus with its feature reads made by the Windows operations of
// hid_windows.cpp, through a stand-in for the HID class that keeps the class's rules:
// the capabilities are those of the transmitter's report descriptor, a report the
// device does not declare or a buffer shorter than the declared report is refused
// before the device is asked, and a longer buffer comes back with the device's report
// in front and the rest as it was. Windows only.
#ifndef TAVRIN_TESTS_WINDOWS_FEATURE_BUS_H
#define TAVRIN_TESTS_WINDOWS_FEATURE_BUS_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulated_bus.h"
#include "emulated_transmitter.h"
#include "hid_windows.h"

namespace windows_feature_bus {

using tavrin_emu::TransmitterModel;

// The value capabilities the HID parser gives for the transmitter's descriptor: one per
// feature main item, with the report identifier, size and count in force there.
inline HIDFeatureCaps caps_of_descriptor(const std::vector<uint8_t>& d)
{
    HIDFeatureCaps caps;
    uint8_t id = 0, size = 0, count = 0;
    USHORT index = 0;
    for (size_t i = 0; i < d.size(); i += 1 + ((d[i] & 3u) == 3 ? 4 : (d[i] & 3u))) {
        const uint8_t value = i + 1 < d.size() ? d[i + 1] : 0;
        switch (d[i]) {
        case 0x85:
            id = value;
            break;
        case 0x75:
            size = value;
            break;
        case 0x95:
            count = value;
            break;
        case 0xB1: {
            HIDP_VALUE_CAPS v{};
            v.UsagePage = 0xFF00;
            v.ReportID = id;
            v.BitField = value;
            v.LinkUsage = 1;
            v.LinkUsagePage = 0xFF00;
            v.IsAbsolute = TRUE;
            v.BitSize = size;
            v.ReportCount = count;
            v.LogicalMax = 255;
            v.NotRange.Usage = id;
            v.NotRange.DataIndex = index++;
            caps.values.push_back(v);
            caps.longest = std::max<size_t>(caps.longest, 1 + (size * count + 7) / 8);
            break;
        }
        }
    }
    return caps;
}

// The HID class in front of the transmitter on an emulated bus; the handles are the bus's.
class HidClassOverBus : public WindowsHidClass {
public:
    explicit HidClassOverBus(tavrin_emu::EmulatedBus& bus) : bus_(bus) {}

    // The transmitter behind every handle.
    const TransmitterModel* device = nullptr;

    bool feature_caps(HANDLE, HIDFeatureCaps* caps) override
    {
        *caps = caps_of_descriptor(TransmitterModel::report_descriptor(device->config()));
        return true;
    }

    bool get_feature(HANDLE h, unsigned char* buf, ULONG len) override
    {
        const size_t declared = device->feature_length(buf[0]);
        if (declared == 0 || len < declared) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        std::vector<unsigned char> answer(declared, 0);
        answer[0] = buf[0];
        if (!bus_.tavrin_emu::EmulatedBus::get_feature(reinterpret_cast<HIDHandle>(h),
                                                       answer.data(), answer.size())) {
            SetLastError(ERROR_GEN_FAILURE);
            return false;
        }
        std::memcpy(buf, answer.data(), answer.size());
        return true;
    }

private:
    tavrin_emu::EmulatedBus& bus_;
};

// The emulated bus with its feature reads made by the Windows operations over the
// stand-in class; their failures are told in Windows' codes and texts.
class BusReadByWindows : public tavrin_emu::EmulatedBus {
public:
    explicit BusReadByWindows(tavrin_emu::Clock& clock) : EmulatedBus(clock) {}

    HidClassOverBus hid_class{*this};
    std::unique_ptr<HIDPlatformOps> windows = HIDWindowsPlatformOver(hid_class);

    bool set_feature(HIDHandle handle, const unsigned char* buf, size_t len) override
    {
        read_failed_ = false;
        return EmulatedBus::set_feature(handle, buf, len);
    }
    bool get_feature(HIDHandle handle, unsigned char* buf, size_t len) override
    {
        read_failed_ = !windows->get_feature(handle, buf, len);
        return !read_failed_;
    }
    unsigned long last_error() override
    {
        return read_failed_ ? windows->last_error() : EmulatedBus::last_error();
    }
    std::string error_text(unsigned long code) override
    {
        return read_failed_ ? windows->error_text(code) : EmulatedBus::error_text(code);
    }

private:
    bool read_failed_ = false;
};

// The transmitter that the earlier layout's fallback must not be read out of: the
// current 11-byte report 3, no report 10, ready at once.
inline tavrin_emu::TransmitterConfig current_without_report10()
{
    tavrin_emu::TransmitterConfig config;
    config.busy_after_plug_ms = 0;
    config.has_versions_report = false;
    return config;
}

}  // namespace windows_feature_bus

#endif
