// The strict reading of frequencies.
#include <gtest/gtest.h>

#include "values.h"

namespace {

using tavrinctl::parse_frequency;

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
        {"1e2", -1},      {"nan", -1},       {"99999999999999999999", -1},
        // However many digits are typed: trailing zeros, leading zeros, a long fraction.
        {"98.7000000000", 9870}, {"000000000000099.5", 9950}, {"99.12500000000000000001", 9913},
        {"107.99999999999999", 10800}, {"108.00000000000001", 10800}, {"108.0050000000", -1},
        // One decimal comma stands for the point; more separators make no number.
        {"98,7", 9870},   {"101,3", 10130},  {"99,125", 9913}, {"100,", 10000},
        {"87,495", 8750}, {"1,2,3", -1},     {"98,7.5", -1},   {"98.7,5", -1},
        {"98,,7", -1},    {",5", -1},        {",", -1},        {"108,01", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto count = parse_frequency(c.text);
        EXPECT_EQ(count ? static_cast<int>(*count) : -1, c.count);
    }
}

}  // namespace
