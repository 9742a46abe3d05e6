// The window on Windows with its feature reads made by the Windows operations
// (windows_feature_bus.h): a current transmitter whose report 10 does not answer fails
// the firmware check as on Linux, and nothing read out of the earlier layout's 21 bytes
// of its 11-byte report 3 is ever shown.
#include <ostream>

#include "tavrin_internal.h"
#include "window_fixture.h"
#include "windows_feature_bus.h"

namespace {

using tavrin_emu::ReportRecord;
using tavrin_emu::TransmitterConfig;
using tavrin_emu::TransmitterModel;
using windows_feature_bus::BusReadByWindows;

class WindowsFirmwareTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        reset_library(&windows_bus);
    }

    BusReadByWindows windows_bus{clock};
};

// What the window ends with after a few polls of one transmitter.
struct Outcome {
    size_t boxes;
    int firmware_ok;
    bool frequency_enabled;
    wxString shown;
    wxString status;
    uint16_t fw_old;
};

bool operator==(const Outcome& a, const Outcome& b)
{
    return a.boxes == b.boxes && a.firmware_ok == b.firmware_ok &&
           a.frequency_enabled == b.frequency_enabled && a.shown == b.shown &&
           a.status == b.status && a.fw_old == b.fw_old;
}

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << o.boxes << " box(es), firmware ok " << o.firmware_ok << ", frequency "
               << (o.frequency_enabled ? "enabled" : "disabled") << " showing \""
               << o.shown.utf8_string() << "\", status \"" << o.status.utf8_string()
               << "\", fw_old " << o.fw_old;
}

// The same transmitter on the emulated bus as Linux reads it (a report-3 read of the
// wrong length refused), and through the Windows operations: the window ends alike.
TEST_F(WindowsFirmwareTest, AFailedVersionReadEndsAsOnLinuxAndNothingIsReadOutOfPadding)
{
    TransmitterConfig refused_three_times;
    refused_three_times.busy_after_plug_ms = 0;
    const struct {
        const char* what;
        TransmitterConfig config;
        int refusals_of_report10;
        const char* shown;  // nullptr: as before the transmitter came
        const char* status;
    } cases[] = {
        {"no report 10", windows_feature_bus::current_without_report10(), 0, nullptr,
         "Device connected"},
        // The next poll reads report 10, and the state in the current layout.
        {"report 10 refused three times", refused_three_times, 3, "100.00",
         "Device connected: firmware version 0.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome ends[2];
        for (int windows = 0; windows < 2; ++windows) {
            tavrin_emu::EmulatedBus& on = windows ? windows_bus : bus;
            reset_library(&on);
            DialogCatcher dialogs;
            Open();
            const wxString before = ShownFrequency();
            TransmitterModel& tx = *on.transmitter(on.plug_transmitter(c.config));
            windows_bus.hid_class.device = &tx;
            tx.fail_get(10, c.refusals_of_report10);
            // Opened, validated (the box), validated once more.
            for (int poll = 0; poll < 3; ++poll)
                frame->CheckDevice();
            ends[windows] = {dialogs.captions.size(),
                             MainFramePeek::FirmwareOk(*frame),
                             Frequency()->IsEnabled(),
                             ShownFrequency(),
                             Status(),
                             tavrin_fw_old()};
            // Linux asks the device and has the wrong length refused; Windows does not ask.
            for (const ReportRecord& r : tx.log())
                EXPECT_FALSE(r.bytes.at(0) == 3 && r.bytes.size() != 11 && (windows || r.ok))
                    << "report 3 of " << r.bytes.size() << " bytes";
            EXPECT_EQ(ends[windows].shown, c.shown ? wxString(c.shown) : before);
            CloseWindow();
            on.unplug_all();
        }
        EXPECT_EQ(ends[1], ends[0]) << "Windows, then Linux";
        EXPECT_EQ(ends[1].boxes, 1u);
        EXPECT_EQ(ends[1].fw_old, 0);
        EXPECT_EQ(ends[1].status, c.status);
    }
}

}  // namespace
