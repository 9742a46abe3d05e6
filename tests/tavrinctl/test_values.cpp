// The strict reading of frequencies and the Latin-1 text that the transmitter gets.
#include <gtest/gtest.h>

#include "values.h"

namespace {

using tavrinctl::parse_frequency;
using tavrinctl::utf8_to_latin1;

TEST(CtlParseFrequency, RoundsDecimalTextTo10kHzWithoutBinaryFractions)
{
    const struct {
        const char* text;
        int count;  // -1: refused
    } cases[] = {
        {"87.5", 8750},   {"87.50", 8750},   {"108", 10800},    {"108.00", 10800},
        {"100.", 10000},  {"099.5", 9950},   {"93.2", 9320},    {"99.125", 9913},
        {"99.1249", 9912}, {"87.495", 8750}, {"87.4949", -1},  {"108.005", -1},
        {"108.0049", 10800}, {".5", -1},     {"", -1},         {".", -1},
        {"99.5.1", -1},   {"+99.5", -1},     {" 99.5", -1},    {"99.5 ", -1},
        {"1e2", -1},      {"nan", -1},       {"99,5", -1},     {"99999999999999999999", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto count = parse_frequency(c.text);
        EXPECT_EQ(count ? static_cast<int>(*count) : -1, c.count);
    }
}

TEST(CtlUtf8ToLatin1, KeepsLatin1MarksTheRestAndPassesStrayBytes)
{
    const struct {
        std::string utf8;
        std::string latin1;
    } cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"Caf\xC3\xA9 \xC3\x9F\xC3\xBF", "Caf\xE9 \xDF\xFF"},
        {"\xE2\x82\xAC and \xF0\x9F\x8E\xB5", "? and ?"},
        {"already \xE9 Latin-1", "already \xE9 Latin-1"},
        {"cut short \xC3", "cut short \xC3"},
        {"overlong \xC0\xAF", "overlong \xC0\xAF"},
        {"surrogate \xED\xA0\x80", "surrogate \xED\xA0\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8_to_latin1(c.utf8), c.latin1);
    }
}

}  // namespace
