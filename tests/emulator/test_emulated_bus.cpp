// The emulated bus through its platform operations, as the transport sees it:
// numbering, exclusive opens, attributes after unplugging, feature exchanges reaching
// the model, the unrelated device's loop-back, capabilities and strings.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "emulated_bus.h"
#include "report_helpers.h"

using namespace tavrin_emu;
using namespace tavrin_test;

namespace {

// Input report 1 of 8 bytes and output report 2 of 4 bytes, on a generic desktop page.
const Bytes kOtherDescriptor = {
    0x05, 0x01, 0x09, 0x00, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
    0x85, 0x01, 0x95, 0x07, 0x09, 0x01, 0x81, 0x02,
    0x85, 0x02, 0x95, 0x03, 0x09, 0x01, 0x91, 0x02,
    0xC0,
};

// GoogleTest builds a new fixture object for each test, so plugged devices, handles and emulated
// time never carry over from one test to the next.
class BusTest : public ::testing::Test {
protected:
    BusTest() : bus(clock) {}

    // Opens by number through the bus's own path. A refused open gives HID_INVALID_HANDLE, and the
    // reason is then read from last_error().
    HIDHandle open(int number) { return bus.open_exclusive(bus.path(number)); }

    // Must stay declared before the bus: members are constructed in declaration order, and the bus
    // constructor is handed this clock.
    ManualClock clock;
    EmulatedBus bus;
};

// Traces the numbering: 0, 1 and 2 are taken in turn, unplugging 1 leaves a gap that the next plug
// fills, and with 0 to 2 taken again the following one gets 3. The listing is in number order, not
// in the order of plugging, since device 1 arrived after device 2.
TEST_F(BusTest, DevicesTakeTheLowestFreeNumber) {
    EXPECT_EQ(bus.plug_transmitter(), 0);
    EXPECT_EQ(bus.plug_transmitter(), 1);
    EXPECT_EQ(bus.plug_other(0x046D, 0xC52B, kOtherDescriptor), 2);
    bus.unplug(1);
    EXPECT_EQ(bus.list_interfaces(), (std::vector<std::string>{"emu:hidraw0", "emu:hidraw2"}));
    EXPECT_EQ(bus.transmitter(1), nullptr);
    EXPECT_EQ(bus.plug_transmitter(), 1);
    EXPECT_EQ(bus.plug_transmitter(), 3);
    EXPECT_EQ(bus.list_interfaces(), (std::vector<std::string>{"emu:hidraw0", "emu:hidraw1",
                                                              "emu:hidraw2", "emu:hidraw3"}));
    EXPECT_NE(bus.transmitter(0), nullptr);
    EXPECT_EQ(bus.transmitter(2), nullptr);  // not a transmitter
    bus.unplug_all();
    EXPECT_TRUE(bus.list_interfaces().empty());
}

// How an open of device 0 ends, from one change to a freshly plugged transmitter.
TEST_F(BusTest, OpenIsExclusive) {
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, so they convert to a plain function pointer
        // and each works only on the bus it is given.
        void (*prepare)(EmulatedBus&);
        unsigned long error;  // 0: the open succeeds
    };
    // The case for an open in this process drops the handle it gets without closing it, so the
    // device stays open and the second open ends in EBUSY, the same error as for a hold by another
    // program. Unplugging gives ENOENT because no node is left to open.
    const Case cases[] = {
        {"free", [](EmulatedBus&) {}, 0},
        {"held by another program", [](EmulatedBus& b) { b.hold_by_other(0, true); }, EBUSY},
        {"hold released", [](EmulatedBus& b) { b.hold_by_other(0, true); b.hold_by_other(0, false); }, 0},
        {"access denied", [](EmulatedBus& b) { b.deny_access(0, true); }, EACCES},
        {"open in this process", [](EmulatedBus& b) { b.open_exclusive(b.path(0)); }, EBUSY},
        {"unplugged", [](EmulatedBus& b) { b.unplug(0); }, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own bus, so a hold, a denial or a handle left open by one row cannot
        // decide the next.
        EmulatedBus fresh(clock);
        fresh.plug_transmitter();
        c.prepare(fresh);
        HIDHandle h = fresh.open_exclusive("emu:hidraw0");
        if (c.error == 0) {
            EXPECT_NE(h, HID_INVALID_HANDLE);
            EXPECT_TRUE(fresh.is_open(0));
        } else {
            EXPECT_EQ(h, HID_INVALID_HANDLE);
            EXPECT_EQ(fresh.last_error(), c.error);
        }
    }
}

// Who a device is, known without opening it, as udev knows a node held by someone
// else or closed to this user.
TEST_F(BusTest, IdentityIsKnownWithoutOpening) {
    // Three devices, each with a different obstacle: one held elsewhere, one closed to this user
    // and one whose identity is hidden. Just the last obstacle may stop identify().
    const int tx = bus.plug_transmitter();
    const int other = bus.plug_other(0x046D, 0xC52B, kOtherDescriptor);
    const int hidden = bus.plug_other(0x1234, 0x5678, kOtherDescriptor);
    bus.hold_by_other(tx, true);
    bus.deny_access(other, true);
    bus.hide_identity(hidden, true);

    uint16_t vid = 0, pid = 0;
    ASSERT_TRUE(bus.identify(bus.path(tx), &vid, &pid));
    EXPECT_EQ(vid, 0x9861);
    EXPECT_EQ(pid, 0x0001);
    ASSERT_TRUE(bus.identify(bus.path(other), &vid, &pid));
    EXPECT_EQ(vid, 0x046D);
    EXPECT_EQ(pid, 0xC52B);
    EXPECT_FALSE(bus.identify(bus.path(hidden), &vid, &pid));
    // Number 9 was never plugged in, so there is nothing to identify.
    EXPECT_FALSE(bus.identify("emu:hidraw9", &vid, &pid));
    // Zero attempts on all three shows that identify() found its answer without going through an
    // open.
    for (int n : {tx, other, hidden})
        EXPECT_EQ(bus.open_attempts(n), 0);

    bus.unplug(other);
    EXPECT_FALSE(bus.identify(bus.path(other), &vid, &pid));
}

// Every open tried counts, also those that fail, so a test can tell a device that was
// never touched from one that was only refused.
TEST_F(BusTest, OpenAttemptsCountFailedOpensToo) {
    // The three attempts are a refusal because of the hold, a success, and a refusal because the
    // device is already open here. Closing the handle adds nothing to the count.
    const int n = bus.plug_transmitter();
    bus.hold_by_other(n, true);
    EXPECT_EQ(open(n), HID_INVALID_HANDLE);
    bus.hold_by_other(n, false);
    const HIDHandle h = open(n);
    ASSERT_NE(h, HID_INVALID_HANDLE);
    EXPECT_EQ(open(n), HID_INVALID_HANDLE);
    bus.close(h);
    EXPECT_EQ(bus.open_attempts(n), 3);
    EXPECT_EQ(bus.replug(n), n);
    EXPECT_EQ(bus.open_attempts(n), 0) << "a device plugged in again starts afresh";
}

TEST_F(BusTest, CloseFreesTheDeviceForTheNextOpen) {
    bus.plug_transmitter();
    HIDHandle h = open(0);
    bus.close(h);
    EXPECT_FALSE(bus.is_open(0));
    EXPECT_NE(open(0), HID_INVALID_HANDLE);
    // Left uninitialised on purpose of the check: the call must fail, and the values are not read
    // afterwards.
    uint16_t vid, pid;
    EXPECT_FALSE(bus.get_attributes(h, &vid, &pid));  // the closed handle is dead
    // A closed handle gives EBADF, while a handle whose device has gone gives ENODEV, so a caller
    // can tell its own mistake from an unplugged device.
    EXPECT_EQ(bus.last_error(), unsigned(EBADF));
}

TEST_F(BusTest, HandlesAreNeverZeroOrInvalid) {
    std::set<HIDHandle> seen;
    // Every round plugs into an empty bus and therefore gets number 0 again, yet the handle must
    // be a new one. Were handles derived from the number or reused, a stale handle could reach a
    // later device.
    for (int i = 0; i < 20; ++i) {
        int n = bus.plug_transmitter();
        HIDHandle h = open(n);
        EXPECT_NE(h, 0);
        EXPECT_NE(h, HID_INVALID_HANDLE);
        // The second member of insert()'s result is false for a value already in the set, so a
        // repeated handle fails here.
        EXPECT_TRUE(seen.insert(h).second);
        bus.close(h);
        bus.unplug(n);
    }
}

TEST_F(BusTest, AttributesFailOnceUnplugged) {
    bus.plug_transmitter();
    HIDHandle h = open(0);
    uint16_t vid = 0, pid = 0;
    ASSERT_TRUE(bus.get_attributes(h, &vid, &pid));
    EXPECT_EQ(vid, 0x9861);
    EXPECT_EQ(pid, 0x0001);
    bus.unplug(0);
    EXPECT_FALSE(bus.get_attributes(h, &vid, &pid));
    EXPECT_EQ(bus.last_error(), unsigned(ENODEV));
    // The handle belongs to the device that was opened, not to its number. With a new device on
    // number 0, the old handle must still report ENODEV instead of reaching the newcomer.
    bus.plug_transmitter();  // takes number 0 again, but not the old handle
    EXPECT_FALSE(bus.get_attributes(h, &vid, &pid));
    EXPECT_EQ(bus.last_error(), unsigned(ENODEV));
    // A handle to a gone device is still closed by its holder, as a transport would do after
    // noticing the loss.
    bus.close(h);
}

TEST_F(BusTest, ReplugKeepsTheStateAndKillsOpenHandles) {
    bus.plug_transmitter();
    TransmitterModel* model = bus.transmitter(0);
    HIDHandle h = open(0);
    // Report 1 carries the frequency high byte first: 0x2238 is 8760, or 87.60 MHz.
    Bytes freq = {1, 0x22, 0x38};
    ASSERT_TRUE(bus.set_feature(h, freq.data(), freq.size()));
    // Lets time pass between plugging and replugging, so that the busy state checked below has to
    // count from the replug: a period counted from the first plugging would already be 5000 ms
    // old.
    clock.advance(5000);
    EXPECT_EQ(bus.replug(0), 0);
    // The same pointer as before: replugging keeps the model object, so a test may hold on to it
    // across the replug.
    EXPECT_EQ(bus.transmitter(0), model);
    EXPECT_EQ(model->freq(), 8760);
    EXPECT_TRUE(model->busy());
    uint16_t vid, pid;
    EXPECT_FALSE(bus.get_attributes(h, &vid, &pid));
    // The replug also released the exclusive open. Without that, the next open would fail with
    // EBUSY although the old handle is dead.
    EXPECT_FALSE(bus.is_open(0));
    EXPECT_NE(open(0), HID_INVALID_HANDLE);
    // Nothing is plugged in at number 7, so there is no number to return and the result is -1.
    EXPECT_EQ(bus.replug(7), -1);
}

TEST_F(BusTest, FeatureReportsReachTheModel) {
    TransmitterConfig config;
    config.busy_after_plug_ms = 0;
    bus.plug_transmitter(config);
    HIDHandle h = open(0);
    Bytes freq = {1, 0x22, 0x38};
    EXPECT_TRUE(bus.set_feature(h, freq.data(), freq.size()));
    // The request is the identifier followed by zeros, and the answer is written into the same
    // buffer over those zeros.
    Bytes info = report(3, 11);
    EXPECT_TRUE(bus.get_feature(h, info.data(), info.size()));
    EXPECT_EQ(info[1], 0x22);
    EXPECT_EQ(info[2], 0x38);
    EXPECT_EQ(bus.transmitter(0)->sent(1), (std::vector<Bytes>{freq}));
    // Two records, one for the set and one for the get. The list from sent(1) holds the set alone.
    EXPECT_EQ(bus.transmitter(0)->log().size(), 2u);
}

TEST_F(BusTest, RefusedReportsFailWithEpipeAndGoneDevicesWithEnodev) {
    bus.plug_transmitter();
    HIDHandle h = open(0);
    // Report 1 takes 3 bytes, so this one is a byte short and the model refuses it.
    Bytes wrong = {1, 0x22};
    EXPECT_FALSE(bus.set_feature(h, wrong.data(), wrong.size()));
    EXPECT_EQ(bus.last_error(), unsigned(EPIPE));
    // 21 bytes is the length of report 3 in the earlier layout. A transmitter with the default
    // configuration answers 11.
    Bytes earlier = report(3, 21);
    EXPECT_FALSE(bus.get_feature(h, earlier.data(), earlier.size()));
    EXPECT_EQ(bus.last_error(), unsigned(EPIPE));
    // Fetched before unplugging, because transmitter() gives nullptr for a number that is no
    // longer plugged in.
    TransmitterModel* model = bus.transmitter(0);
    bus.unplug(0);
    Bytes freq = {1, 0x22, 0x38};
    EXPECT_FALSE(bus.set_feature(h, freq.data(), freq.size()));
    EXPECT_EQ(bus.last_error(), unsigned(ENODEV));
    // The two refused exchanges were logged. The third failed in the bus with ENODEV and never
    // reached the model, so it left no record.
    EXPECT_EQ(model->log().size(), 2u);  // the model outlives its unplugging
}

TEST_F(BusTest, AfterExchangeCanUnplugMidSequence) {
    bus.plug_transmitter();
    bus.plug_transmitter();
    HIDHandle h = open(1);
    std::vector<std::pair<int, ReportRecord>> seen;
    // The hook runs once an exchange is complete and gets the device number with the record. It
    // unplugs the device from inside the second call, so the bus has to cope with losing the
    // device while its own set_feature() is still running.
    bus.after_exchange = [&](int number, const ReportRecord& record) {
        seen.push_back({number, record});
        if (seen.size() == 2) bus.unplug(number);
    };
    Bytes chunk = rds_chunk(0, "HELLO");
    EXPECT_TRUE(bus.set_feature(h, chunk.data(), chunk.size()));
    // Still succeeds, because the report was delivered before the hook pulled the device. The loss
    // shows on the next exchange.
    EXPECT_TRUE(bus.set_feature(h, chunk.data(), chunk.size()));
    Bytes close = rds_close();
    EXPECT_FALSE(bus.set_feature(h, close.data(), close.size()));
    // The closing report found no device, so the hook was not called a third time.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, 1);
    EXPECT_EQ(seen[1].second.bytes, chunk);
    EXPECT_TRUE(seen[1].second.ok);
    EXPECT_EQ(bus.list_interfaces(), (std::vector<std::string>{"emu:hidraw0"}));
}

TEST_F(BusTest, UnrelatedDeviceRefusesFeatureReports) {
    bus.plug_other(0x046D, 0xC52B, kOtherDescriptor);
    HIDHandle h = open(0);
    uint16_t vid, pid;
    ASSERT_TRUE(bus.get_attributes(h, &vid, &pid));
    EXPECT_EQ(vid, 0x046D);
    EXPECT_EQ(pid, 0xC52B);
    int calls = 0;
    // Counts refused exchanges. The total of 2 below shows that the hook also runs for a refusal,
    // once for the get and once for the set.
    bus.after_exchange = [&](int, const ReportRecord& r) { calls += !r.ok; };
    Bytes info = report(3, 11);
    EXPECT_FALSE(bus.get_feature(h, info.data(), info.size()));
    EXPECT_EQ(bus.last_error(), unsigned(EPIPE));
    EXPECT_FALSE(bus.set_feature(h, info.data(), info.size()));
    EXPECT_EQ(calls, 2);
}

TEST_F(BusTest, UnrelatedDeviceEchoesOutputReports) {
    bus.plug_other(0x046D, 0xC52B, kOtherDescriptor);
    HIDHandle h = open(0);
    Bytes in(8, 0);
    size_t got = 0;
    // With nothing echoed yet, the two ways of reading differ: an interrupt read waits and times
    // out, while a request for an input report fails.
    EXPECT_EQ(bus.read_interrupt(h, in.data(), in.size(), 100, &got), HIDTransfer::Timeout);
    EXPECT_FALSE(bus.get_input_report(h, in.data(), in.size()));
    // Both use output report 2 at its full length of 4 bytes, the identifier and three data bytes.
    // The different data shows which of them comes back.
    Bytes first = {2, 0xA, 0xB, 0xC}, second = {2, 1, 2, 3};
    EXPECT_EQ(bus.write_interrupt(h, first.data(), first.size(), 100), HIDTransfer::Done);
    // The first report went out by interrupt write and this one by control request. Both are
    // looped back, and the first one sent is the first one read.
    EXPECT_TRUE(bus.set_output_report(h, second.data(), second.size()));
    EXPECT_EQ(bus.read_interrupt(h, in.data(), in.size(), 100, &got), HIDTransfer::Done);
    // The buffer has room for 8 bytes but the echo has 4, so the comparison goes by the length
    // reported in got.
    EXPECT_EQ(Bytes(in.begin(), in.begin() + got), first);
    // This call reports no received length, so the test asks for exactly the 4 bytes it expects.
    EXPECT_TRUE(bus.get_input_report(h, in.data(), 4));
    EXPECT_EQ(Bytes(in.begin(), in.begin() + 4), second);
    EXPECT_TRUE(bus.flush_queue(h));
    EXPECT_EQ(bus.read_interrupt(h, in.data(), in.size(), 100, &got), HIDTransfer::Timeout);
}

TEST_F(BusTest, TransmitterHasNoInterruptOrControlReports) {
    bus.plug_transmitter();
    HIDHandle h = open(0);
    Bytes r = {1, 2, 3};
    size_t got = 0;
    // Writing fails at once with EPIPE, but reading merely times out: a silent device is not an
    // error. After the unplugging below the same read fails with ENODEV, which lets a polling
    // reader stop.
    EXPECT_EQ(bus.write_interrupt(h, r.data(), r.size(), 100), HIDTransfer::Failed);
    EXPECT_EQ(bus.last_error(), unsigned(EPIPE));
    EXPECT_EQ(bus.read_interrupt(h, r.data(), r.size(), 100, &got), HIDTransfer::Timeout);
    EXPECT_FALSE(bus.set_output_report(h, r.data(), r.size()));
    EXPECT_FALSE(bus.get_input_report(h, r.data(), r.size()));
    EXPECT_TRUE(bus.flush_queue(h));
    unsigned long buffers = 0;
    EXPECT_TRUE(bus.get_num_input_buffers(h, &buffers));
    EXPECT_EQ(buffers, 64u);
    bus.unplug(0);
    EXPECT_EQ(bus.read_interrupt(h, r.data(), r.size(), 100, &got), HIDTransfer::Failed);
    EXPECT_EQ(bus.last_error(), unsigned(ENODEV));
}

TEST_F(BusTest, TransmitterCapsComeFromItsDescriptor) {
    bus.plug_transmitter();
    HIDHandle h = open(0);
    HIDCaps caps{};
    ASSERT_TRUE(bus.get_caps(h, &caps));
    EXPECT_EQ(caps.UsagePage, 0xFF00);
    EXPECT_EQ(caps.Usage, 1);
    // The longest feature reports, 6 and 7, have 62 data bytes, and the identifier makes 63. Input
    // and output lengths are 0 because the transmitter declares no such reports.
    EXPECT_EQ(caps.FeatureReportByteLength, 63);
    EXPECT_EQ(caps.InputReportByteLength, 0);
    EXPECT_EQ(caps.OutputReportByteLength, 0);
    EXPECT_EQ(caps.NumberLinkCollectionNodes, 1);
}

TEST_F(BusTest, UnrelatedCapsComeFromItsOwnDescriptor) {
    bus.plug_other(0x046D, 0xC52B, kOtherDescriptor);
    // The prefix 0x06 announces two data bytes and one follows, so the parser must stop at the end
    // of the descriptor and get_caps() must fail.
    bus.plug_other(0x1234, 0x5678, {0x06, 0x00});  // truncated Usage Page item
    HIDHandle h = open(0);
    HIDCaps caps{};
    ASSERT_TRUE(bus.get_caps(h, &caps));
    // The descriptor declares 7 data bytes for input and 3 for output. The identifier adds one to
    // each, giving 8 and 4.
    EXPECT_EQ(caps.InputReportByteLength, 8);
    EXPECT_EQ(caps.OutputReportByteLength, 4);
    EXPECT_EQ(caps.FeatureReportByteLength, 0);
    EXPECT_FALSE(bus.get_caps(open(1), &caps));
}

TEST_F(BusTest, SerialInUtf16) {
    TransmitterConfig config;
    config.serial = "TAV123";
    bus.plug_transmitter(config);
    HIDHandle h = open(0);
    uint16_t buf[16];
    // Fills the buffer with non-zero units, so the terminator has to be written by the call and
    // cannot be there by luck.
    std::memset(buf, 0xFF, sizeof buf);
    ASSERT_TRUE(bus.get_serial(h, buf, 16));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"TAV123");
    // The size counts 16-bit units, not bytes: 4 units hold three characters and the terminator.
    // With 0 units there is no room even for the terminator, so the call below fails.
    ASSERT_TRUE(bus.get_serial(h, buf, 4));  // cut to fit, still terminated
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"TAV");
    EXPECT_FALSE(bus.get_serial(h, buf, 0));
}

TEST_F(BusTest, NoPhysicalDescriptorAndStrerrorTexts) {
    bus.plug_transmitter();
    HIDHandle h = open(0);
    unsigned char buf[128];
    EXPECT_FALSE(bus.get_physical_descriptor(h, buf, sizeof buf));
    // A missing physical descriptor is reported as ENOTSUP, distinct from the EPIPE of a refused
    // report.
    EXPECT_EQ(bus.last_error(), unsigned(ENOTSUP));
    EXPECT_EQ(bus.error_text(ENOTSUP), std::strerror(ENOTSUP));
    EXPECT_EQ(bus.error_text(ENODEV), std::strerror(ENODEV));
    EXPECT_EQ(bus.default_max_report_request(), 0);
}

}  // namespace
