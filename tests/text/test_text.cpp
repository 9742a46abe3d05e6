// UTF-8 decoding, fitting into a byte count, Unicode's composed form, and the Latin-1
// text that the transmitter gets.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "text.h"

namespace {

TEST(Utf8ToLatin1, KeepsLatin1MakesTypographyPlainAndMarksTheRest)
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
        {"\xE2\x82\xAC and \xF0\x9F\x8E\xB5", "? and ?"},
        {"\xEF\xBF\xBD", "?"},
        {"highest \xF4\x8F\xBF\xBF", "highest ?"},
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
        {"a\xC2\xA0"
         "b\xE2\x80\x80"
         "c\xE2\x80\x8A"
         "d\xE2\x80\xAF"
         "e\xE2\x81\x9F"
         "f\xE3\x80\x80"
         "g",
         "a b c d e f g"},
        {"\xE2\x80\xB9x\xE2\x80\xBA \xE2\x80\xA2 y", "<x> \xB7 y"},
        // Their neighbours are no plain text: double vertical line, double low line,
        // dagger, triple prime, reversed prime, division slash.
        {"\xE2\x80\x96\xE2\x80\x97\xE2\x80\xA0\xE2\x80\xB4\xE2\x80\xB5\xE2\x88\x95", "??????"},
        // Latin-1's own typography stays as it is.
        {"\xC2\xAB\xC2\xB4\xC2\xAD\xC2\xBB", "\xAB\xB4\xAD\xBB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8_to_latin1(c.utf8), c.latin1);
    }
}

// Text as players and phones pass it on: accents as combining marks, invisible
// characters, the letters of other Latin alphabets.
TEST(Utf8ToLatin1, ComposesDropsInvisibleCharactersAndShowsLatinLettersWithoutTheirMarks)
{
    const struct {
        std::string utf8;
        std::string latin1;
    } cases[] = {
        // Composed first: a base letter and its marks become Latin-1's letter.
        {"A\u030A", "\xC5"},
        {"Beyonce\u0301", "Beyonc\xE9"},
        {"Dvor\u030Ca\u0301k", "Dvor\xE1k"},
        {"\u212B", "\xC5"},  // the angstrom sign is canonically the letter
        // Marks in either order reach the same letter; one that composes with nothing
        // goes with the letter before it, or stands alone at the start.
        {"Vie\u0323\u0302t Vie\u0302\u0323t", "Viet Viet"},
        {"x\u0301 q\u0303\u0304", "x q"},
        {"\u0301x", "?x"},
        // Letters of other Latin alphabets, composed or not, without their marks.
        {"Dvo\u0159\u00E1k", "Dvor\xE1k"},
        {"\u0141\u00F3d\u017A", "L\363dz"},
        {"A\u011Fao\u011Flu K\u0131\u015F \u0130stanbul", "Agaoglu Kis Istanbul"},
        {"\u0150 \u0151 \u0219 \u021B \u0111 \u0110 \u0100", "O o s t d D A"},
        {"Tr\u1EA5n \u01D6", "Tr\xE2n \xFC"},  // what is left of a mark may be Latin-1's
        // Ligatures become their letters.
        {"\u0153uvre \u0152 \u0132ssel \uFB01n \u01C6", "oeuvre OE IJssel fin dz"},
        {"co\u0140la", "col\xB7la"},
        // Zero-width and direction characters leave no trace.
        {"bell\u200Bevil\u200B", "bellevil"},
        {"\uFEFFtitle\u200E\u2069", "title"},
        // Everything else is one '?' a character, its marks with it.
        {"\u03A9\u03BC\u03AD\u03B3\u03B1", "?????"},
        {"\u2764\uFE0F \U0001F3B5", "? ?"},
        {"\uFF21 \u0259 \u014B", "? ? ?"},
        {"\u1112\u1161\u11AB \uD55C", "? ?"},  // Hangul jamo compose to one syllable
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8_to_latin1(c.utf8), c.latin1);
    }
}

TEST(Utf8ToLatin1, EveryFormatCharacterOfTitlesLeavesNoTrace)
{
    const std::pair<uint32_t, uint32_t> ranges[] = {
        {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},   {0xFEFF, 0xFEFF},
        {0x2066, 0x2069}, {0x180E, 0x180E}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    };
    for (const auto& [first, last] : ranges)
        for (uint32_t cp = first; cp <= last; ++cp) {
            SCOPED_TRACE(cp);
            std::string text = "a";
            append_utf8(text, cp);
            text += "b";
            EXPECT_EQ(utf8_to_latin1(text), "ab");
        }
}

// Bytes that are not UTF-8: Latin-1 above the C1 range, a blank in it, and in text of
// single bytes Windows-1252's quotation marks and dashes as their plain forms.
TEST(Utf8ToLatin1, StrayBytesAreLatin1OrWindows1252AndC1BytesNeverReachTheRadio)
{
    const struct {
        std::string bytes;
        std::string latin1;
    } cases[] = {
        {"already \xE9 Latin-1", "already \xE9 Latin-1"},
        {"abc\x9B"
         "def",
         "abc def"},
        {"\x93Hello\x94 \x96 it\x92s \x91"
         "a\x97"
         "b\x95",
         "\"Hello\" - it's 'a-b\xB7"},
        {"caf\xE9 \x85 \x80 \x81 \x9F", "caf\xE9        "},
        // Beside well-formed UTF-8 such a byte is a broken character, not Windows-1252.
        {"\xC3\xA9 \x93x\x94", "\xE9  x "},
        {"cut short \xC3", "cut short \xC3"},
        {"cut short \xE2\x82", "cut short \xE2 "},
        {"lone continuation \x80\xBF", "lone continuation  \xBF"},
        {"overlong \xC0\xAF", "overlong \xC0\xAF"},
        {"surrogate \xED\xA0\x80", "surrogate \xED\xA0 "},
        {"too high \xF4\x90\x80\x80", "too high \xF4   "},
        {"\xF8\x88\x80\x80\x80", "\xF8    "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string sent = utf8_to_latin1(c.bytes);
        EXPECT_EQ(sent, c.latin1);
        for (unsigned char b : sent)
            EXPECT_FALSE(b >= 0x80 && b <= 0x9F) << "C1 byte " << int{b};
    }
}

TEST(RadioCharacters, EachCharacterAsTypedWithItsMarksAndWhatTheRadioGets)
{
    const std::vector<RadioCharacter> got =
        radio_characters("e\u0301x\u0301\u200B\u2026\u0153\x93");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"\u00E9", "\xE9"}, {"x\u0301", "x"}, {"\u200B", ""},
        {"\u2026", "..."},  {"\u0153", "oe"}, {"\x93", " "},
    };
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].typed, expected[i].first);
        EXPECT_EQ(got[i].sent, expected[i].second);
    }
}

std::string hex_to_utf8(const std::string& field)
{
    std::string out;
    std::istringstream in(field);
    std::string code;
    while (in >> code)
        append_utf8(out, static_cast<uint32_t>(std::stoul(code, nullptr, 16)));
    return out;
}

// Unicode's own conformance test of the normalisation forms: for each line c1;c2;c3;c4;c5
// NFC(c1) = NFC(c2) = NFC(c3) = c2 and NFC(c4) = NFC(c5) = c4; every character that the
// file's first part does not name is its own NFC.
TEST(Utf8Nfc, PassesUnicodesNormalizationTest)
{
    std::ifstream in(TAVRIN_NORMALIZATION_TEST);
    ASSERT_TRUE(in) << TAVRIN_NORMALIZATION_TEST;
    std::set<uint32_t> named;
    bool part1 = false;
    size_t lines = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("@Part", 0) == 0) {
            part1 = line.rfind("@Part1", 0) == 0;
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> c;
        std::istringstream fields(line);
        std::string field;
        while (c.size() < 5 && std::getline(fields, field, ';'))
            c.push_back(hex_to_utf8(field));
        ASSERT_EQ(c.size(), 5u) << line;
        if (part1)
            named.insert(static_cast<uint32_t>(std::stoul(line, nullptr, 16)));
        for (int i : {0, 1, 2})
            ASSERT_EQ(utf8_nfc(c[i]), c[1]) << line << " column " << i + 1;
        for (int i : {3, 4})
            ASSERT_EQ(utf8_nfc(c[i]), c[3]) << line << " column " << i + 1;
        ++lines;
    }
    EXPECT_GT(lines, 10000u);
    // The planes where normalisation has anything to do: 0, 1 and 14; 2 and 3 hold
    // ideographs (their compatibility ones are in the file's first part), 15 and 16
    // private use.
    for (uint32_t cp = 0; cp <= 0xEFFFF; cp = cp == 0x1FFFF ? 0xE0000 : cp + 1) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || named.count(cp))
            continue;
        std::string one;
        append_utf8(one, cp);
        ASSERT_EQ(utf8_nfc(one), one) << std::hex << cp;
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
        {"Caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x8E\xB5~",
         "Caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x8E\xB5~"},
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
        {"\xC3"
         "a",
         {0xFFFD, 'a'}},
        {"\xE2\x82", {0xFFFD, 0xFFFD}},
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"\xED\xB0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xFF"
         "b",
         {0xFFFD, 'b'}},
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
