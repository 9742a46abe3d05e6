// The transmitter model driven through byte buffers, as any host would: report
// lengths and directions, both report-3 layouts, the busy period, settings, RDS text
// assembly, failure injection, the log and the report descriptor.
#include <gtest/gtest.h>

#include <map>

#include "emulated_transmitter.h"
#include "report_helpers.h"

using namespace tavrin_emu;
using namespace tavrin_test;

namespace {

// The device most tests start from: past its busy period, with settings that are
// easy to tell apart on the wire.
const TransmitterConfig kFixture = [] {
    TransmitterConfig c;
    // The busy byte then reads 0 from the start, and the tests that need a busy period set their
    // own.
    c.busy_after_plug_ms = 0;
    c.freq = 9870;  // 0x268E
    c.preset[0] = 9000;  // 0x2328
    c.preset[1] = 10230;  // 0x27F6
    c.power = 100;
    c.freq_sel = 3;
    // Sixteen bytes, with 0x77 at index 9 and 0x99 at index 10. They mark where the earlier
    // layout's excerpt must end, and 0x42 marks the end of the full record.
    c.versions = {0, 9, 2, '1', '0', 0x4E, 0x21, '2', '3', 0x77, 0x99, 0, 0, 0, 0, 0x42};
    return c;
}();

// The earlier firmware with the same settings.
TransmitterConfig earlier_fixture() {
    // The two switches are separate: the layout changes the shape of report 3, and the other
    // removes report 10.
    TransmitterConfig c = kFixture;
    c.layout = InfoLayout::Earlier;
    c.has_versions_report = false;
    return c;
}

// The length counts the identifier byte, as the buffers passed to the model do.
struct ReportShape {
    uint8_t id;
    size_t length;
    bool to_device;
};

// Reports 1 to 10 as the current firmware takes them. Each one travels in a single direction.
const ReportShape kCurrentShapes[] = {
    {1, 3, true},   {2, 5, true},   {3, 11, false}, {4, 51, true}, {5, 2, true},
    {6, 63, false}, {7, 63, false}, {8, 2, true},   {9, 2, true},  {10, 17, false},
};

// A set sends zeros after the identifier. Each report to the device accepts that: zeros start a
// scan in report 5, close an RDS text in report 4 and keep both presets in report 2. A refusal can
// then come only from the length or the direction.
bool exchange(TransmitterModel& model, uint8_t id, size_t length, bool to_device) {
    return to_device ? set(model, report(id, length)) : !get(model, id, length).empty();
}

class ModelTest : public ::testing::Test {
protected:
    ManualClock clock;
};

TEST_F(ModelTest, EachReportOnlyAtItsLengthAndInItsDirection) {
    for (const ReportShape& s : kCurrentShapes) {
        SCOPED_TRACE("report " + std::to_string(s.id));
        // A new model for each report, so a scan started by report 5 cannot influence the reports
        // after it.
        TransmitterModel model(kFixture, clock);
        EXPECT_TRUE(exchange(model, s.id, s.length, s.to_device));
        EXPECT_FALSE(exchange(model, s.id, s.length - 1, s.to_device));
        EXPECT_FALSE(exchange(model, s.id, s.length + 1, s.to_device));
        // The right length in the wrong direction: report 1 can be sent with 3 bytes but not
        // requested with 3.
        EXPECT_FALSE(exchange(model, s.id, s.length, !s.to_device));
        EXPECT_EQ(model.feature_length(s.id), s.length);
    }
}

TEST_F(ModelTest, UnknownReportsAreRefused) {
    TransmitterModel model(kFixture, clock);
    // 0 and 11 lie just outside the known range of 1 to 10.
    for (uint8_t id : {0, 11, 0x80, 0xFF}) {
        // Each of these lengths is right for some known report, so the refusal has to come from
        // the identifier.
        for (size_t length : {2, 17, 63}) {
            EXPECT_FALSE(exchange(model, id, length, true)) << int(id) << " " << length;
            EXPECT_FALSE(exchange(model, id, length, false)) << int(id) << " " << length;
        }
        EXPECT_EQ(model.feature_length(id), 0u);
    }
}

TEST_F(ModelTest, EmptyBuffersAreRefused) {
    TransmitterModel model(kFixture, clock);
    unsigned char buf[1] = {3};
    EXPECT_FALSE(model.set_feature(nullptr, 0));
    // The buffer holds a valid identifier but its length is given as 0, so the model has to check
    // the length before it looks at the first byte.
    EXPECT_FALSE(model.get_feature(buf, 0));
    // Even requests without a single byte are logged.
    EXPECT_EQ(model.log().size(), 2u);
}

TEST_F(ModelTest, CurrentLayoutOfReport3) {
    TransmitterModel model(kFixture, clock);
    // In order: frequency 0x268E, power 100, busy byte 0, presets 0x2328 and 0x27F6, the selection
    // 3 and a closing 0. Two-byte values have the high byte first.
    EXPECT_EQ(get(model, 3, 11), (Bytes{3, 0x26, 0x8E, 100, 0, 0x23, 0x28, 0x27, 0xF6, 3, 0}));
    EXPECT_TRUE(get(model, 3, 21).empty());
}

TEST_F(ModelTest, EarlierLayoutOfReport3CarriesVersionBytes0To9) {
    TransmitterModel model(earlier_fixture(), clock);
    // Here the presets and the selection come before the frequency, and bytes 8 to 17 take the
    // first ten version bytes, ending with 0x77. The power of 100 appears nowhere, so a host
    // cannot read it back from this layout.
    EXPECT_EQ(get(model, 3, 21), (Bytes{3, 0x23, 0x28, 0x27, 0xF6, 3, 0x26, 0x8E,
                                        0, 9, 2, '1', '0', 0x4E, 0x21, '2', '3', 0x77,
                                        0, 0, 0}));
    EXPECT_TRUE(get(model, 3, 11).empty());
}

TEST_F(ModelTest, EarlierFirmwareHasNoReport10) {
    // Uses the ready-made configuration of the earlier firmware and not the fixture, so its own
    // version bytes are checked too.
    TransmitterModel model(earlier_firmware_config(), clock);
    EXPECT_TRUE(get(model, 10, 17).empty());
    EXPECT_EQ(model.feature_length(10), 0u);
    Bytes info = get(model, 3, 21);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info[8], 0);  // firmware 0.5
    EXPECT_EQ(info[9], 5);
}

TEST_F(ModelTest, Report10IsTheVersionRecord) {
    TransmitterModel model(kFixture, clock);
    Bytes expected = {10};
    expected.insert(expected.end(), kFixture.versions.begin(), kFixture.versions.end());
    EXPECT_EQ(get(model, 10, 17), expected);
}

// Busy byte (byte 4 of the current layout, byte 18 of the earlier one) over the time
// since plugging in, with a busy period of 1500 ms.
TEST_F(ModelTest, BusyForAWhileAfterPlugging) {
    struct Case { uint64_t elapsed_ms; uint8_t busy; };
    // The period includes its first millisecond and excludes its end: at 1499 ms the device is
    // busy, at 1500 ms it no longer is.
    const Case cases[] = {{0, kBusyStartingUp}, {1499, kBusyStartingUp}, {1500, 0}, {60000, 0}};
    for (InfoLayout layout : {InfoLayout::Current, InfoLayout::Earlier}) {
        // The three choices by layout belong together. Report 3 is refused at the other layout's
        // length, and the busy byte sits elsewhere.
        TransmitterConfig config = layout == InfoLayout::Current ? kFixture : earlier_fixture();
        config.busy_after_plug_ms = 1500;
        size_t length = layout == InfoLayout::Current ? 11 : 21;
        size_t busy_byte = layout == InfoLayout::Current ? 4 : 18;
        for (const Case& c : cases) {
            ManualClock fresh;
            fresh.advance(777);  // plugged in at some time other than 0
            // The busy period starts when the model is constructed, here at 777 on the clock, so
            // it ends at 2277.
            TransmitterModel model(config, fresh);
            fresh.advance(c.elapsed_ms);
            EXPECT_EQ(get(model, 3, length).at(busy_byte), c.busy)
                << "layout " << int(layout) << " after " << c.elapsed_ms << " ms";
            EXPECT_EQ(model.busy(), c.busy != 0);
        }
    }
}

TEST_F(ModelTest, ReplugRestartsTheBusyPeriod) {
    TransmitterConfig config = kFixture;
    config.busy_after_plug_ms = 1500;
    TransmitterModel model(config, clock);
    clock.advance(2000);
    EXPECT_FALSE(model.busy());
    // The replug comes at 2000 ms, after the first period has run out, so the busy state that
    // follows lasts until 3500 ms.
    model.replug();
    EXPECT_TRUE(model.busy());
    clock.advance(1500);
    EXPECT_FALSE(model.busy());
}

TEST_F(ModelTest, FrequencyIsStoredAsGiven) {
    struct Case { uint8_t high, low; uint16_t freq; };
    // The last row is far outside the FM band and is stored all the same: the model does no range
    // check, so a host's own limits have to be tested on the host's side.
    const Case cases[] = {{0x22, 0x38, 8760}, {0x2A, 0x30, 10800}, {0xFF, 0xFF, 0xFFFF}};
    for (const Case& c : cases) {
        TransmitterModel model(kFixture, clock);
        EXPECT_TRUE(set(model, {1, c.high, c.low}));
        EXPECT_EQ(model.freq(), c.freq);
        Bytes info = get(model, 3, 11);
        EXPECT_EQ(info[1], c.high);
        EXPECT_EQ(info[2], c.low);
    }
}

// A slot sent as 0 keeps its preset (fixture presets: 9000 and 10230).
TEST_F(ModelTest, PresetSlotSentAsZeroKeepsItsValue) {
    struct Case { Bytes report; uint16_t preset0, preset1; };
    // The slots are independent: 0x2710 is 10000, and the slot next to it sent as 0 stays at 9000
    // or 10230. Sending both as 0 is accepted and changes nothing.
    const Case cases[] = {
        {{2, 0x27, 0x10, 0, 0}, 10000, 10230},
        {{2, 0, 0, 0x27, 0x10}, 9000, 10000},
        {{2, 0x22, 0x2E, 0x2A, 0x30}, 8750, 10800},
        {{2, 0, 0, 0, 0}, 9000, 10230},
    };
    for (const Case& c : cases) {
        TransmitterModel model(kFixture, clock);
        EXPECT_TRUE(set(model, c.report));
        EXPECT_EQ(model.preset(0), c.preset0);
        EXPECT_EQ(model.preset(1), c.preset1);
        Bytes info = get(model, 3, 11);
        // Joins the two bytes, high byte first, to check that report 3 shows the same preset as
        // the accessor.
        EXPECT_EQ(info[5] << 8 | info[6], c.preset0);
        EXPECT_EQ(info[7] << 8 | info[8], c.preset1);
    }
}

TEST_F(ModelTest, PowerAndLedsAreStoredAsGiven) {
    TransmitterModel model(kFixture, clock);
    for (uint8_t value : {0, 115, 200}) {
        EXPECT_TRUE(set(model, {8, value}));
        EXPECT_EQ(model.power(), value);
        EXPECT_EQ(get(model, 3, 11)[3], value);
        EXPECT_TRUE(set(model, {9, value}));
        // The LED value is checked through the model alone, since the current report 3 has no byte
        // for it.
        EXPECT_EQ(model.leds(), value);
    }
}

TEST_F(ModelTest, RdsTextAssembly) {
    const std::string a48(48, 'A'), b48(48, 'B');
    // A closing report has zeros everywhere after the identifier. This one has length 0 but a
    // stray byte in the text area, so it is accepted without closing the text or changing it.
    Bytes not_closing = rds_close();
    not_closing[3] = 'X';
    struct Case {
        const char* name;
        std::vector<Bytes> reports;
        // The pending text is what has been assembled since the last closing report. Closing moves
        // it to the finished text and raises the count.
        std::string text, pending;
        int completed;
    };
    // A chunk at offset 0 starts the text afresh, so 48 characters followed by NEW leave just NEW.
    // A chunk at a later offset replaces what stood there, a gap before it becomes blanks, and an
    // empty chunk adds no blanks even when its offset lies beyond the end.
    const Case cases[] = {
        {"empty text", {rds_close()}, "", "", 1},
        {"one chunk", {rds_chunk(0, "HELLO   WORLD   "), rds_close()}, "HELLO   WORLD   ", "", 1},
        {"96 characters", {rds_chunk(0, a48), rds_chunk(48, b48), rds_close()}, a48 + b48, "", 1},
        {"49 characters", {rds_chunk(0, a48), rds_chunk(48, "Z"), rds_close()}, a48 + "Z", "", 1},
        {"no closing report", {rds_chunk(0, "PENDING")}, "", "PENDING", 0},
        {"re-sent shorter text",
         {rds_chunk(0, "FIRST TEXT IS LONG"), rds_close(), rds_chunk(0, "SECOND"), rds_close()},
         "SECOND", "", 2},
        {"unfinished text replaced", {rds_chunk(0, a48), rds_chunk(0, "NEW"), rds_close()}, "NEW", "", 1},
        {"chunk re-sent at its offset",
         {rds_chunk(0, "AAAAAAAA"), rds_chunk(8, "BBBB"), rds_chunk(8, "CCCC"), rds_close()},
         "AAAAAAAACCCC", "", 1},
        {"gap filled with blanks", {rds_chunk(8, "WORLD"), rds_close()}, "        WORLD", "", 1},
        {"empty chunk with an offset", {rds_chunk(0, "ABC"), rds_chunk(5, ""), rds_close()}, "ABC", "", 1},
        {"length 0 but not all zero", {rds_chunk(0, "KEEP"), not_closing}, "", "KEEP", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransmitterModel model(kFixture, clock);
        for (const Bytes& r : c.reports) EXPECT_TRUE(set(model, r));
        EXPECT_EQ(model.rds_text(), c.text);
        EXPECT_EQ(model.rds_pending(), c.pending);
        EXPECT_EQ(model.rds_texts_completed(), c.completed);
        // Every report was accepted, so the list must match what was sent, in the same order.
        EXPECT_EQ(model.sent(4), c.reports);
    }
}

TEST_F(ModelTest, RdsChunkLongerThan48IsRefused) {
    TransmitterModel model(kFixture, clock);
    EXPECT_TRUE(set(model, rds_chunk(0, "KEEP")));
    // 51 bytes hold 48 characters after the identifier, offset and length, so a length of 49 would
    // reach past the report. The refusal leaves the pending text as it was.
    EXPECT_FALSE(set(model, report(4, 51, {0, 49})));
    EXPECT_EQ(model.rds_pending(), "KEEP");
}

TEST_F(ModelTest, ReplugDropsAnUnfinishedRdsText) {
    TransmitterModel model(kFixture, clock);
    set(model, rds_chunk(0, "DONE"));
    set(model, rds_close());
    set(model, rds_chunk(0, "HALF"));
    // A finished text survives the loss of power, while the half-assembled one does not.
    model.replug();
    EXPECT_EQ(model.rds_text(), "DONE");
    EXPECT_EQ(model.rds_pending(), "");
}

TEST_F(ModelTest, InjectedFailuresRunOut) {
    TransmitterModel model(kFixture, clock);
    // The next two sets of report 1 fail and the third goes through. A failed set must leave the
    // frequency at 9870.
    model.fail_set(1, 2);
    EXPECT_FALSE(set(model, {1, 0x22, 0x38}));
    EXPECT_FALSE(set(model, {1, 0x22, 0x38}));
    EXPECT_EQ(model.freq(), 9870);
    EXPECT_TRUE(set(model, {1, 0x22, 0x38}));
    EXPECT_EQ(model.freq(), 8760);
    EXPECT_TRUE(set(model, {8, 0}));  // other reports were never affected
}

TEST_F(ModelTest, InjectedFailureUntilCleared) {
    TransmitterModel model(kFixture, clock);
    // Without a count the failure lasts until it is cleared. Failures are kept apart by report, so
    // report 3 still answers.
    model.fail_get(10);
    model.fail_set(9);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(get(model, 10, 17).empty());
    EXPECT_FALSE(get(model, 3, 11).empty());
    model.fail_set(9, 0);  // clears only report 9
    EXPECT_TRUE(set(model, {9, 1}));
    EXPECT_TRUE(get(model, 10, 17).empty());
    // Removes what is left, here the failure of report 10, which the clearing of report 9 did not
    // touch.
    model.clear_failures();
    EXPECT_FALSE(get(model, 10, 17).empty());
}

TEST_F(ModelTest, LogHoldsEveryReportByteForByte) {
    TransmitterModel model(kFixture, clock);
    // Makes a well-formed request fail, so the log shows a refusal that is not due to its length.
    model.fail_get(6, 1);
    set(model, {1, 0x22, 0x38});
    set(model, {1, 0x22});
    get(model, 6, 63);
    get(model, 3, 11);
    const auto& log = model.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].kind, ReportRecord::Set);
    EXPECT_TRUE(log[0].ok);
    EXPECT_EQ(log[0].bytes, (Bytes{1, 0x22, 0x38}));
    EXPECT_FALSE(log[1].ok);
    EXPECT_EQ(log[1].bytes, (Bytes{1, 0x22}));
    EXPECT_EQ(log[2].kind, ReportRecord::Get);
    EXPECT_FALSE(log[2].ok);
    Bytes asked(63, 0xEE);  // a refused request is logged as it was made
    asked[0] = 6;
    EXPECT_EQ(log[2].bytes, asked);
    EXPECT_TRUE(log[3].ok);
    // A successful get is logged with the answer, not the request. The frequency is the 0x2238 set
    // by the first report, so the short second one changed nothing.
    EXPECT_EQ(log[3].bytes, (Bytes{3, 0x22, 0x38, 100, 0, 0x23, 0x28, 0x27, 0xF6, 3, 0}));
    // The refused two-byte report is in the log but not in this list, which holds accepted
    // reports.
    EXPECT_EQ(model.sent(1), (std::vector<Bytes>{{1, 0x22, 0x38}}));
    model.clear_log();
    EXPECT_TRUE(model.log().empty());
}

// Walks the descriptor's short items and collects Report Count per Report ID of each
// Feature item.
std::map<int, int> feature_counts(const std::vector<uint8_t>& d) {
    std::map<int, int> counts;
    // Both values stay in force until another item replaces them, as global items do in HID, so a
    // Feature item takes the latest of each.
    int id = 0, count = 0;
    for (size_t i = 0; i < d.size();) {
        uint8_t prefix = d[i];
        // The low two bits give the number of data bytes, except that 3 stands for 4.
        size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        uint32_t value = 0;
        // Item data is little-endian. at() throws on a truncated item, so a broken descriptor
        // fails the test instead of reading past its end.
        for (size_t k = 0; k < size; ++k) value |= uint32_t(d.at(i + 1 + k)) << (8 * k);
        // Masking off the size bits leaves the kind of item, so 0x85 followed by one byte is
        // recognised as 0x84, a Report ID.
        switch (prefix & 0xFC) {
        case 0x84: id = int(value); break;
        case 0x94: count = int(value); break;
        case 0xB0: counts[id] = count; break;
        }
        i += 1 + size;
    }
    return counts;
}

TEST(ReportDescriptor, DeclaresEachFirmwaresFeatureReports) {
    // These are data bytes without the identifier, so each is one less than the buffer length:
    // report 3 has 10 here and is read with 11.
    const std::map<int, int> current = {{1, 2},  {2, 4}, {3, 10}, {4, 50}, {5, 1},
                                        {6, 62}, {7, 62}, {8, 1},  {9, 1},  {10, 16}};
    std::map<int, int> earlier = current;
    earlier[3] = 20;
    earlier.erase(10);
    for (const auto& [config, expected] :
         {std::pair{TransmitterConfig{}, current}, std::pair{earlier_firmware_config(), earlier}}) {
        std::vector<uint8_t> d = TransmitterModel::report_descriptor(config);
        // The descriptor opens with Usage Page 0xFF00, low byte first, which is in the
        // vendor-defined range. It ends with 0xC0, End Collection.
        EXPECT_EQ((Bytes{d.begin(), d.begin() + 3}), (Bytes{0x06, 0x00, 0xFF}));
        EXPECT_EQ(d.back(), 0xC0);
        EXPECT_EQ(feature_counts(d), expected);
    }
}

// Each layout's descriptor declares report 3 at the length that layout answers, and
// a request at the other layout's length is refused, as it is by the real device.
TEST(ReportDescriptor, MatchesTheLengthsTheModelAnswers) {
    for (InfoLayout layout : {InfoLayout::Current, InfoLayout::Earlier}) {
        ManualClock clock;
        TransmitterConfig config;
        config.layout = layout;
        TransmitterModel model(config, clock);
        const auto counts = feature_counts(TransmitterModel::report_descriptor(config));
        // Compares every declared report with the length the model accepts, adding one for the
        // identifier, so the descriptor and the model cannot drift apart.
        for (const auto& [id, count] : counts)
            EXPECT_EQ(model.feature_length(uint8_t(id)), size_t(count + 1)) << id;
        // One buffer at the declared length and one at the other layout's, 21 or 11 bytes. If
        // report 3 were not declared at all, at() would throw.
        Bytes declared(size_t(counts.at(3) + 1), 0), other(layout == InfoLayout::Current ? 21 : 11, 0);
        declared[0] = other[0] = 3;
        EXPECT_TRUE(model.get_feature(declared.data(), declared.size()));
        EXPECT_FALSE(model.get_feature(other.data(), other.size()));
    }
}

}  // namespace
