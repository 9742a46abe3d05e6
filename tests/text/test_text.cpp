// UTF-8 decoding, fitting into a byte count, and the Latin-1 text that the transmitter gets.
#include <gtest/gtest.h>

#include "text.h"

namespace {

TEST(Utf8ToLatin1, KeepsLatin1MarksTheRestAndPassesStrayBytes)
{
    const struct {
        std::string utf8;
        std::string latin1;
    } cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"", ""},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
        {"Caf\xC3\xA9 \xC3\x9F\xC3\xBF", "Caf\xE9 \xDF\xFF"},
        {"Sigur R\xC3\xB3s \xE2\x80\x93 Hopp\xC3\xADpolla", "Sigur R\xF3s ? Hopp\xEDpolla"},
        {"\xC2\x80 and \xC2\xA0", "\x80 and \xA0"},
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8_to_latin1(c.utf8), c.latin1);
    }
}

TEST(Latin1ToUtf8, EveryByteComesBackThroughUtf8ToLatin1)
{
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    const std::string utf8 = latin1_to_utf8(all);
    EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
    EXPECT_EQ(latin1_to_utf8("R\xF3s"), "R\xC3\xB3s");
    EXPECT_EQ(utf8_to_latin1(utf8), all);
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
