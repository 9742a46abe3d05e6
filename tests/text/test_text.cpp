// UTF-8 decoding, fitting into a byte count, and the Latin-1 text that the transmitter gets.
#include <gtest/gtest.h>

#include "text.h"

namespace {

TEST(Utf8ToLatin1, KeepsLatin1MakesTypographyPlainMarksTheRestAndPassesStrayBytes)
{
    const struct {
        std::string utf8;
        std::string latin1;
    } cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"", ""},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
        {"Caf\xC3\xA9 \xC3\x9F\xC3\xBF", "Caf\xE9 \xDF\xFF"},
        {"Sigur R\xC3\xB3s \xE2\x80\x94 Hopp\xC3\xADpolla", "Sigur R\xF3s - Hopp\xEDpolla"},
        {"\xC2\x80 and \xC2\xBF", "\x80 and \xBF"},
        {"\xC4\x80 just above", "? just above"},
        {"\xE2\x82\xAC and \xF0\x9F\x8E\xB5", "? and ?"},
        {"\xEF\xBF\xBD", "?"},
        {"already \xE9 Latin-1", "already \xE9 Latin-1"},
        {"cut short \xC3", "cut short \xC3"},
        {"cut short \xE2\x82", "cut short \xE2\x82"},
        {"lone continuation \x80\xBF", "lone continuation \x80\xBF"},
        {"overlong \xC0\xAF", "overlong \xC0\xAF"},
        {"overlong \xE0\x80\xAF", "overlong \xE0\x80\xAF"},
        {"surrogate \xED\xA0\x80", "surrogate \xED\xA0\x80"},
        {"too high \xF4\x90\x80\x80", "too high \xF4\x90\x80\x80"},
        {"highest \xF4\x8F\xBF\xBF", "highest ?"},
        {"\xF8\x88\x80\x80\x80", "\xF8\x88\x80\x80\x80"},
        // Typographic characters become their plain forms.
        {"Don\xE2\x80\x99t Stop Me Now", "Don't Stop Me Now"},
        {"Artist \xE2\x80\x93 Title", "Artist - Title"},
        // Single quotes and the prime; double quotes and the double prime.
        {"\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\xB2", "'''''"},
        {"\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x9E\xE2\x80\x9F\xE2\x80\xB3", "\"\"\"\"\""},
        // Hyphen, non-breaking hyphen, figure dash, en and em dash, bar, minus.
        {"\xE2\x80\x90\xE2\x80\x91\xE2\x80\x92\xE2\x80\x93\xE2\x80\x94\xE2\x80\x95\xE2\x88\x92",
         "-------"},
        {"Wait\xE2\x80\xA6", "Wait..."},
        // No-break space, en quad, hair space, narrow no-break, medium mathematical and
        // ideographic space.
        {"a\xC2\xA0" "b\xE2\x80\x80" "c\xE2\x80\x8A" "d\xE2\x80\xAF" "e\xE2\x81\x9F" "f\xE3\x80\x80" "g",
         "a b c d e f g"},
        {"\xE2\x80\xB9x\xE2\x80\xBA \xE2\x80\xA2 y", "<x> \xB7 y"},
        // Their neighbours are no plain text: zero width space, double vertical line,
        // double low line, dagger, triple prime, reversed prime, division slash.
        {"\xE2\x80\x8B\xE2\x80\x96\xE2\x80\x97\xE2\x80\xA0\xE2\x80\xB4\xE2\x80\xB5\xE2\x88\x95",
         "???????"},
        // Latin-1's own typography stays as it is.
        {"\xC2\xAB\xC2\xB4\xC2\xAD\xC2\xBB", "\xAB\xB4\xAD\xBB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8_to_latin1(c.utf8), c.latin1);
    }
}

TEST(ControlsToSpaces, EachControlCharacterIsOneSpaceAndAllElseStaysByteForByte)
{
    const struct {
        std::string utf8;
        std::string flat;
    } cases[] = {
        {"a\tb\nc\r\nd", "a b c  d"},
        {std::string("\0\x01\x1F \x7F", 5), "     "},
        // C1 as UTF-8: two bytes, one space; the characters around them stay.
        {"\xC2\x80\xC2\x85\xC2\x9F\xC2\xA0\xC2\x7F", "   \xC2\xA0\xC2 "},
        {"Caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x8E\xB5~", "Caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x8E\xB5~"},
        // Bytes that are not UTF-8 are no characters, whatever their value.
        {"\x85 \x9B \xC3", "\x85 \x9B \xC3"},
        {"\xC0\x89 \xE2\x80", "\xC0\x89 \xE2\x80"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(controls_to_spaces(c.utf8), c.flat);
    }
}

TEST(DecimalPoint, OnlyOneCommaAloneIsTheDecimalSeparator)
{
    const struct {
        const char* typed;
        const char* number;
    } cases[] = {
        {"98,7", "98.7"},     {"101,3", "101.3"}, {",5", ".5"},       {"100,", "100."},
        {"98.7", "98.7"},     {"100", "100"},     {"1,2,3", "1,2,3"}, {"98,7.5", "98,7.5"},
        {"98.7,5", "98.7,5"}, {",,", ",,"},       {"", ""},           {"a,b", "a.b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(decimal_point(c.typed), c.number);
    }
}

TEST(Latin1ToUtf8, EveryByteButTheNoBreakSpaceComesBackThroughUtf8ToLatin1)
{
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    const std::string utf8 = latin1_to_utf8(all);
    EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
    EXPECT_EQ(latin1_to_utf8("R\xF3s"), "R\xC3\xB3s");
    // The radio gets a plain space for the no-break one.
    std::string back = all;
    back[0xA0] = ' ';
    EXPECT_EQ(utf8_to_latin1(utf8), back);
}

TEST(DecodeUtf8, GivesEachCharacterOrOneReplacementPerBadByte)
{
    const struct {
        std::string text;
        std::vector<uint32_t> code_points;
    } cases[] = {
        {"aZ", {'a', 'Z'}},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", {0xE9, 0x20AC, 0x1F3B5}},
        {"\xC3" "a", {0xFFFD, 'a'}},
        {"\xE2\x82", {0xFFFD, 0xFFFD}},
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"\xED\xB0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xFF" "b", {0xFFFD, 'b'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint32_t> got;
        for (size_t i = 0; i < c.text.size();) {
            uint32_t cp = 0;
            const size_t used = decode_utf8(c.text, i, &cp);
            ASSERT_GE(used, 1u);
            got.push_back(cp);
            i += used;
        }
        EXPECT_EQ(got, c.code_points);
    }
}

TEST(AppendUtf8, EncodesAtEachLengthBoundary)
{
    for (uint32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        SCOPED_TRACE(cp);
        std::string text;
        append_utf8(text, cp);
        uint32_t back = 0;
        EXPECT_EQ(utf8_sequence(text, 0, &back), text.size());
        EXPECT_EQ(back, cp);
    }
}

TEST(Utf8Fit, NeverCutsACharacterInHalf)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";  // 1 + 2 + 3 + 4 bytes
    const size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
    for (size_t max = 0; max < std::size(expected); ++max) {
        SCOPED_TRACE(max);
        EXPECT_EQ(utf8_fit(text, max), expected[max]);
    }
    // A stray byte counts as one character of its own.
    EXPECT_EQ(utf8_fit("ab\xC3", 3), 3u);
}

}  // namespace
