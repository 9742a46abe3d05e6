// The report descriptor parser: capability fields of well-formed descriptors as the
// Windows HID parser gives them, and a readable refusal of broken ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "descriptor_fixtures.h"
#include "report_descriptor.h"

using fixtures::Bytes;

// Compares raw bytes, so a field added to HIDCaps is covered without a change here, and any
// padding counts too. It stands outside the unnamed namespace because GoogleTest finds it, like
// PrintTo below, through the namespace of HIDCaps.
bool operator==(const HIDCaps& a, const HIDCaps& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void PrintTo(const HIDCaps& c, std::ostream* os) {
    *os << "{Usage " << c.Usage << ", UsagePage 0x" << std::hex << c.UsagePage << std::dec
        << ", lengths in/out/feature " << c.InputReportByteLength << "/"
        << c.OutputReportByteLength << "/" << c.FeatureReportByteLength << ", links "
        << c.NumberLinkCollectionNodes << ", input button/value/indices "
        << c.NumberInputButtonCaps << "/" << c.NumberInputValueCaps << "/"
        << c.NumberInputDataIndices << ", output " << c.NumberOutputButtonCaps << "/"
        << c.NumberOutputValueCaps << "/" << c.NumberOutputDataIndices << ", feature "
        << c.NumberFeatureButtonCaps << "/" << c.NumberFeatureValueCaps << "/"
        << c.NumberFeatureDataIndices << "}";
}

namespace {

// A caps record filled with a pattern, to see that a refused parse leaves it alone.
HIDCaps sentinel_caps() {
    HIDCaps caps;
    // memset also fills any padding, which the bytewise comparison looks at, so two sentinel
    // records always compare equal.
    std::memset(&caps, 0xA5, sizeof caps);
    return caps;
}

// --- Well-formed descriptors ---

struct GoodCase {
    const char* name;
    // Points at the fixture; the table holds no copy of the bytes.
    const Bytes* descriptor;
    // Lengths count the leading report ID byte even where a descriptor declares no IDs:
    // NoReportIds expects 65 for 64 data bytes. A kind of report that is absent has length 0, not
    // 1.
    HIDCaps expected;
};

// Fields in the order of HIDCaps: Usage, UsagePage, input/output/feature lengths,
// link collections, then button caps, value caps and data indices for input, output
// and feature.
const GoodCase kGoodCases[] = {
    {"BootKeyboard", &fixtures::kBootKeyboard,
     {0x06, 0x01, 9, 2, 0, 1, 2, 0, 110, 1, 0, 5, 0, 0, 0}},
    {"BootMouse", &fixtures::kBootMouse, {0x02, 0x01, 4, 0, 0, 2, 1, 2, 5, 0, 0, 0, 0, 0, 0}},
    {"Transmitter", &fixtures::kTransmitter,
     {0x01, 0xFF00, 0, 0, 63, 1, 0, 0, 0, 0, 0, 0, 0, 10, 10}},
    {"TransmitterEarlierFirmware", &fixtures::kTransmitterEarlierFirmware,
     {0x01, 0xFF00, 0, 0, 63, 1, 0, 0, 0, 0, 0, 0, 0, 9, 9}},
    {"NoReportIds", &fixtures::kNoReportIds,
     {0x01, 0xFF00, 65, 65, 9, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1}},
    {"GamePad", &fixtures::kGamePad, {0x05, 0x01, 8, 2, 8, 2, 1, 5, 21, 1, 0, 1, 0, 1, 1}},
    {"Consumer", &fixtures::kConsumer,
     {0x01, 0x0C, 6, 0, 3, 1, 4, 0, 1027, 0, 0, 0, 0, 2, 2}},
};

class GoodDescriptor : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodDescriptor, GivesTheCapsOfTheWindowsParser) {
    const Bytes& d = *GetParam().descriptor;
    // Starting from the pattern instead of zeros exposes a field the parser forgets to write, even
    // where the expected value is 0.
    HIDCaps caps = sentinel_caps();
    std::string error;
    ASSERT_TRUE(hid_parse_report_descriptor(d.data(), d.size(), &caps, &error)) << error;
    EXPECT_EQ(caps, GetParam().expected);
    EXPECT_EQ(error, "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoodDescriptor, testing::ValuesIn(kGoodCases),
                         [](const testing::TestParamInfo<GoodCase>& info) {
                             // The returned text becomes part of the test's name, so names in the
                             // table must be unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST(TransmitterDescriptor, FeatureReportByteLengthIsThatOfTheLongestReport) {
    HIDCaps caps{};
    ASSERT_TRUE(hid_parse_report_descriptor(fixtures::kTransmitter.data(),
                                            fixtures::kTransmitter.size(), &caps, nullptr));
    // The maximum over the reports, not their sum: reports 6 and 7 are the longest with 63 bytes,
    // while all ten together would give 219.
    EXPECT_EQ(caps.FeatureReportByteLength, 63);
    EXPECT_EQ(caps.InputReportByteLength, 0);
    EXPECT_EQ(caps.OutputReportByteLength, 0);
}

// The fixture declares each report with the length of the transmitter's report table:
// a descriptor keeping only report n has feature reports of that length.
TEST(TransmitterDescriptor, DeclaresEachReportWithItsLength) {
    // Each length includes the report ID byte: report 1 has Report Count 2 with 8-bit fields, so 2
    // + 1 = 3.
    const int lengths[] = {3, 5, 11, 51, 2, 63, 63, 2, 2, 17};  // reports 1 to 10
    const Bytes& full = fixtures::kTransmitter;
    const size_t header = 14, group = 8;  // items before report 1, bytes per report
    // 14 + 10 * 8 + 1 = 95 bytes, the last being the End Collection. This guards the slicing
    // below, which relies on equal groups without gaps.
    ASSERT_EQ(full.size(), header + 10 * group + 1);
    for (int id = 1; id <= 10; ++id) {
        Bytes one(full.begin(), full.begin() + header);
        // Report 1 starts at offset 14 and report 10 at 86, ending at 94, just before the End
        // Collection.
        auto start = full.begin() + header + (id - 1) * group;
        one.insert(one.end(), start, start + group);
        // Closes the collection that the header opens; without it the parser would refuse the
        // descriptor as unclosed.
        one.push_back(0xC0);
        // The second byte of a group is the operand of its Report ID item, so this proves that the
        // slice took the intended report.
        ASSERT_EQ(one[header + 1], id);
        HIDCaps caps{};
        std::string error;
        ASSERT_TRUE(hid_parse_report_descriptor(one.data(), one.size(), &caps, &error)) << error;
        EXPECT_EQ(caps.FeatureReportByteLength, lengths[id - 1]) << "report " << id;
        EXPECT_EQ(caps.NumberFeatureValueCaps, 1) << "report " << id;
    }
}

TEST(ReportDescriptor, NullCapsAndErrorAreAllowed) {
    // With both outputs null the call serves as a plain validity check. The refusal below must
    // likewise cope with having nowhere to put its reason.
    EXPECT_TRUE(hid_parse_report_descriptor(fixtures::kBootMouse.data(),
                                            fixtures::kBootMouse.size(), nullptr, nullptr));
    EXPECT_FALSE(hid_parse_report_descriptor(nullptr, 0, nullptr, nullptr));
}

// --- Broken descriptors: each a fixture with one change ---

Bytes truncated(const Bytes& base, size_t len) {
    // The clamp makes a length beyond the end return the whole base instead of forming an iterator
    // past it.
    return Bytes(base.begin(), base.begin() + std::min(len, base.size()));
}

// Cut `keep` bytes into the first occurrence of `find`.
Bytes cut_inside(const Bytes& base, const Bytes& find, size_t keep) {
    auto at = std::search(base.begin(), base.end(), find.begin(), find.end());
    // EXPECT, not ASSERT, because a fatal assertion can only be used in a function returning void.
    EXPECT_NE(at, base.end()) << "pattern not in the fixture";
    // `keep` counts from the start of the pattern: keeping 2 of FE 02 10 leaves a descriptor that
    // ends in FE 02, inside the long item's header.
    return truncated(base, static_cast<size_t>(at - base.begin()) + keep);
}

// The first occurrence of `find` replaced by `with`; the test fails when it is missing.
Bytes replaced(const Bytes& base, const Bytes& find, const Bytes& with) {
    auto at = std::search(base.begin(), base.end(), find.begin(), find.end());
    EXPECT_NE(at, base.end()) << "pattern not in the fixture";
    // Without this return, the step over the pattern below would run past the end of the base.
    if (at == base.end())
        return base;
    Bytes out(base.begin(), at);
    // The replacement may be longer or shorter than the pattern; an empty one deletes it, and the
    // bytes behind move up.
    out.insert(out.end(), with.begin(), with.end());
    out.insert(out.end(), at + find.size(), base.end());
    return out;
}

Bytes pushes(size_t n) {
    // 0xA4 is a Push item without data. The parentheses matter: braces would make a list of two
    // bytes instead of n copies.
    return Bytes(n, 0xA4);
}

// Takes the left side by value, so appending never changes a fixture.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct BrokenCase {
    const char* name;
    // Held by value, unlike in GoodCase, because these bytes are built for the case and exist
    // nowhere else.
    Bytes descriptor;
    // Only a part of the message, so the text around it, such as the offset, may change without
    // breaking the case.
    const char* error_part;
};

std::vector<BrokenCase> broken_cases() {
    using namespace fixtures;
    // 65025 bits pass the limit for a single item. Only on top of the 64 data bytes that the input
    // report already has does the total reach 65025 + 512 = 65537, so the check on the whole
    // report is the one that must refuse.
    const Bytes big_input = {0x96, 0xFF, 0x00, 0x75, 0xFF, 0x81, 0x02};  // 255 x 255 bits
    // Each text names the check that should fire, so a descriptor refused for some other reason
    // fails its case. Multi-byte operands are little-endian: 86 00 01 is Report ID 256. Keeping 3
    // of the 5 bytes of a four-byte item leaves its prefix and 2 data bytes, hence "has 2 left".
    return {
        {"Empty", {}, "empty report descriptor"},
        // Cut after the first data byte of Logical Maximum (255), a 2-byte item.
        {"CutInsideAnItem", truncated(kTransmitter, 11), "needs 2 data bytes"},
        {"CutInsideAFourByteItem", cut_inside(kGamePad, {0x0B, 0x01, 0x00, 0x00, 0xFF}, 3),
         "needs 4 data bytes, the descriptor has 2 left"},
        {"CutInsideALongItem", cut_inside(kGamePad, {0xFE, 0x02, 0x10, 0xAA, 0xBB}, 4),
         "long item runs past the end"},
        {"CutInsideALongItemHeader", cut_inside(kGamePad, {0xFE, 0x02, 0x10}, 2),
         "long item runs past the end"},
        {"EndCollectionWithoutCollection", kBootMouse + Bytes{0xC0},
         "End Collection without an open collection"},
        {"UnclosedCollection", truncated(kBootMouse, kBootMouse.size() - 1),
         "1 collection(s) not closed"},
        {"PopWithoutPush", replaced(kBootKeyboard, {0xA1, 0x01}, {0xA1, 0x01, 0xB4}),
         "Pop without Push"},
        {"PushTooDeep", pushes(17) + kBootKeyboard, "Push nested deeper than 16"},
        {"ReportIdZero", replaced(kTransmitter, {0x85, 0x01}, {0x85, 0x00}),
         "Report ID 0 is reserved"},
        {"ReportIdAbove255", replaced(kTransmitter, {0x85, 0x01}, {0x86, 0x00, 0x01}),
         "Report ID 256 does not fit one byte"},
        {"SizeTimesCountOverflows",
         replaced(kTransmitter, {0x75, 0x08}, {0x77, 0xFF, 0xFF, 0xFF, 0xFF}),
         "Report Size 4294967295 times Report Count 2 is more than 65535 bits"},
        {"ReportLongerThan65535Bits", replaced(kNoReportIds, {0xC0}, big_input + Bytes{0xC0}),
         "input report 0 is longer than 65535 bits"},
        {"UnknownMainItem", replaced(kBootMouse, {0xC0, 0xC0}, {0xD0, 0xC0, 0xC0}),
         "unknown main item tag 0xD"},
        {"UsageMaximumBelowMinimum", replaced(kBootKeyboard, {0x29, 0xE7}, {0x29, 0xD0}),
         "Usage Maximum 0xD0 below Usage Minimum 0xE0"},
        {"UsageRangeAcrossPages",
         replaced(kGamePad, {0x0B, 0x01, 0x00, 0x00, 0xFF},
                  {0x1B, 0x01, 0x00, 0x00, 0xFF, 0x2B, 0x01, 0x00, 0x01, 0xFF}),
         "spans usage pages"},
        {"NestedDelimiter", replaced(kConsumer, {0xA9, 0x01}, {0xA9, 0x01, 0xA9, 0x01}),
         "nested delimiter set"},
        {"DelimiterClosedUnopened", replaced(kConsumer, {0xA9, 0x01}, {0xA9, 0x00}),
         "delimiter set closed without being opened"},
        {"MainItemInOpenDelimiter", replaced(kConsumer, {0xA9, 0x00}, {}),
         "main item inside an open delimiter set"},
    };
}

class BrokenDescriptor : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenDescriptor, IsRefusedWithAReasonAndCapsUntouched) {
    const Bytes& d = GetParam().descriptor;
    HIDCaps caps = sentinel_caps();
    std::string error;
    EXPECT_FALSE(hid_parse_report_descriptor(d.data(), d.size(), &caps, &error));
    EXPECT_NE(error.find(GetParam().error_part), std::string::npos) << error;
    // This holds for late refusals too. An unclosed collection shows only after the last item, so
    // the parser may write the caps only once every check has passed.
    EXPECT_EQ(caps, sentinel_caps());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BrokenDescriptor, testing::ValuesIn(broken_cases()),
                         [](const testing::TestParamInfo<BrokenCase>& info) {
                             // Shows the case name instead of an index, under the same naming
                             // rules as for the good cases.
                             return std::string(info.param.name);
                         });

TEST(ReportDescriptor, ErrorNamesTheOffsetOfTheItem) {
    // The appended End Collection is the first surplus item. The mouse fixture is 50 bytes long,
    // so counting from zero the item starts at offset 50.
    const Bytes d = fixtures::kBootMouse + Bytes{0xC0};
    std::string error;
    ASSERT_FALSE(hid_parse_report_descriptor(d.data(), d.size(), nullptr, &error));
    EXPECT_NE(error.find("offset 50"), std::string::npos) << error;
}

}  // namespace
