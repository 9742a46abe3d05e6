// RDS text transfer against the emulated transmitter: the report-4 chunks on the wire,
// the text that a listener's radio ends up showing, the frames built from pieces, by
// scrolling and by word wrap, the refusals, and a transfer that breaks off.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "library_fixture.h"
#include "tavrin.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tavrin_emu::ReportRecord;
using tavrin_emu::TransmitterModel;

// Fixture that opens one emulated transmitter per test and clears its log, so that the log holds
// only what the test itself sends. The tests then compare either the raw report-4 chunks or the
// text that results from them.
class Rds : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        tx = &Open();
        tx->clear_log();
    }

    // The text the transmitter broadcasts, if it received a complete transfer.
    std::string shown() const
    {
        // Pending text means that chunks arrived without the closing report. The check does not
        // stop the test, so the broadcast text is still returned and compared.
        EXPECT_EQ(tx->rds_pending(), "") << "a transfer was left unfinished";
        return tx->rds_text();
    }

    // Points at the model that Open() returns and is not owned here; it is valid only after
    // SetUp().
    TransmitterModel* tx = nullptr;
};

// Joins 8-character frames the way the transmitter shows them.
std::string frames(const std::vector<std::string>& list)
{
    std::string out;
    // Taken by copy because resize changes it: shorter frames are filled with blanks, longer ones
    // are cut to 8.
    for (std::string f : list) {
        f.resize(8, ' ');
        out += f;
    }
    return out;
}

std::string letters(size_t n)
{
    std::string s;
    // The alphabet repeats every 26 characters while chunks hold 48, so consecutive chunks start
    // with different letters (A, then W) and a swapped or repeated chunk changes the text.
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('A' + i % 26);
    return s;
}

// The full report 4: three header bytes (report number, offset, length) and room for 48
// characters, unused ones being 0. Without characters and at offset 0 it is the closing report.
// More than 48 characters would overrun the vector.
Bytes chunk_report(uint8_t offset, const std::string& chars)
{
    Bytes r(51, 0);
    r[0] = 4;
    r[1] = offset;
    r[2] = static_cast<uint8_t>(chars.size());
    std::copy(chars.begin(), chars.end(), r.begin() + 3);
    return r;
}

TEST_F(Rds, TextGoesOverInChunksOf48AndAClosingReport)
{
    struct Case {
        std::string text;
        std::vector<std::pair<uint8_t, size_t>> chunks;  // offset, length
    };
    const std::string high_bytes = letters(46) + "\xE9\xFF\x80";  // 49 bytes, sent as they are
    // The second chunk of the 49-byte text carries a single character. An empty text has no chunks
    // at all, only the closing report, and that alone clears what is shown. 288 characters make
    // six full chunks, the last at offset 240, which still fits into the offset byte.
    const Case cases[] = {
        {"", {}},
        {"HELLO   WORLD   ", {{0, 16}}},
        {letters(48), {{0, 48}}},
        {high_bytes, {{0, 48}, {48, 1}}},
        {letters(96), {{0, 48}, {48, 48}}},
        {letters(288), {{0, 48}, {48, 48}, {96, 48}, {144, 48}, {192, 48}, {240, 48}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.text.size()));
        tx->clear_log();
        ASSERT_EQ(tavrin_set_rds_str(c.text.c_str()), 0) << tavrin_get_err();

        std::vector<Bytes> expected;
        for (const auto& [offset, length] : c.chunks)
            expected.push_back(chunk_report(offset, c.text.substr(offset, length)));
        // The closing report comes last and makes the transmitter take over the text; it is
        // expected even after a text that fills its last chunk exactly.
        expected.push_back(chunk_report(0, ""));
        EXPECT_EQ(tx->sent(4), expected);
        EXPECT_EQ(shown(), c.text);
    }
}

TEST_F(Rds, TextsThatCannotBeSentAreRefusedBeforeAnyReport)
{
    // Puts a known text on the air first, so the end of the test can show that no refused call
    // disturbed it.
    ASSERT_EQ(tavrin_set_rds_str("ON AIR"), 0);
    tx->clear_log();
    // One character more than six chunks of 48 hold. A seventh chunk would start at 288, which a
    // single byte turns into 288 - 256 = 32.
    const std::string too_long = letters(289);
    // The first piece is valid and the second is null: every piece has to be looked at before the
    // first report goes out.
    const char* const pieces[] = {"A", nullptr};

    struct Case {
        const char* what;
        std::function<int()> call;
        const char* error;
    };
    const Case cases[] = {
        {"289 characters, whose seventh chunk would land on offset 32",
         [&] { return tavrin_set_rds_str(too_long.c_str()); },
         "RDS text too long: 289 characters, at most 288\n"},
        {"scroll step 0", [] { return tavrin_set_rds_scroll("HELLO WORLD", 0); },
         "RDS scroll step must be at least 1, not 0\n"},
        {"negative scroll step", [] { return tavrin_set_rds_scroll("HELLO WORLD", -4); },
         "RDS scroll step must be at least 1, not -4\n"},
        {"no text", [] { return tavrin_set_rds_wrap(nullptr); }, "RDS text missing\n"},
        {"a missing piece", [&] { return tavrin_set_rds_argv(2, pieces); }, "RDS text missing\n"},
    };
    for (const Case& c : cases) {
        // Two cases expect the same message, so the text is cleared each time to make sure that
        // each call sets its own.
        tavrin_set_err("%s", "");
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_STREQ(tavrin_get_err(), c.error) << c.what;
    }
    // The whole log is empty, not just report 4: a refusal costs no exchange of any kind.
    EXPECT_TRUE(tx->log().empty());
    EXPECT_EQ(shown(), "ON AIR");
}

TEST_F(Rds, PiecesBecomeFramesOfEightCutOrFilled)
{
    // Each piece gets a frame to itself: "AB" is filled with six blanks, and "CDEFGHIJK" loses its
    // ninth character instead of running on into another frame.
    const char* const two[] = {"AB", "CDEFGHIJK"};
    ASSERT_EQ(tavrin_set_rds_argv(2, two), 0);
    EXPECT_EQ(shown(), "AB      CDEFGHIJ");

    // With a count of 0 the array may be null. This is not an error but clears the text.
    ASSERT_EQ(tavrin_set_rds_argv(0, nullptr), 0);
    EXPECT_EQ(shown(), "");

    // Beyond 12 pieces the rest is dropped: 96 characters is all the transmitter shows.
    std::vector<std::string> names;
    std::vector<const char*> many;
    for (int i = 0; i < 14; ++i)
        names.push_back("P" + std::to_string(i));
    // The pointers are collected only after names is complete. Taken in the loop above, they could
    // dangle when the vector grows and moves its strings.
    for (const std::string& n : names)
        many.push_back(n.c_str());
    ASSERT_EQ(tavrin_set_rds_argv(14, many.data()), 0);
    EXPECT_EQ(shown(), frames({"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P10",
                               "P11"}));
}

TEST_F(Rds, ScrollingTakesAFrameAtEveryStep)
{
    struct Case {
        std::string text;
        int step;
        std::string expected;
    };
    // Frames start at 0, step, 2 * step and so on while the start lies inside the text. For 11
    // characters and step 4 that is 0, 4 and 8, the last giving "RLD". A step of 20 leaves only
    // the first frame. 20 letters by 1 would give 20 frames, but 12 is the limit, so the last
    // starts at L.
    const Case cases[] = {
        {"HELLO WORLD", 4, frames({"HELLO WO", "O WORLD", "RLD"})},
        {"HELLO WORLD", 1,
         frames({"HELLO WO", "ELLO WOR", "LLO WORL", "LO WORLD", "O WORLD", " WORLD", "WORLD",
                 "ORLD", "RLD", "LD", "D"})},
        {"HELLO WORLD", 20, frames({"HELLO WO"})},
        {letters(20), 1,
         frames({"ABCDEFGH", "BCDEFGHI", "CDEFGHIJ", "DEFGHIJK", "EFGHIJKL", "FGHIJKLM",
                 "GHIJKLMN", "HIJKLMNO", "IJKLMNOP", "JKLMNOPQ", "KLMNOPQR", "LMNOPQRS"})},
        {"", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " by " + std::to_string(c.step));
        ASSERT_EQ(tavrin_set_rds_scroll(c.text.c_str(), c.step), 0) << tavrin_get_err();
        EXPECT_EQ(shown(), c.expected);
    }
}

TEST_F(Rds, WordWrapBreaksAtBlanksAndCutsOverlongWords)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    std::string thirteen_words;
    std::vector<std::string> twelve_frames;
    // Two of these words with a blank between them need at least 11 characters, so each takes a
    // frame of its own and the thirteenth finds no room.
    for (int i = 1; i <= 13; ++i) {
        const std::string word = "WORD" + std::to_string(i);
        thirteen_words += word + " ";
        if (i <= 12)
            twelve_frames.push_back(word);
    }
    // A word joins the current frame if it fits with one blank in front: "ARTIST -" is exactly 8,
    // while "THREE FOUR" would be 10. Runs of blanks, and blanks at either end, vanish, and a tab
    // counts as a blank. A word over 8 characters is cut every 8. Blanks alone still give one
    // empty frame, whereas an empty text gives none.
    const Case cases[] = {
        {"HELLO WORLD", frames({"HELLO", "WORLD"})},
        {"AB CDEFGH", frames({"AB", "CDEFGH"})},
        {"ABCDEFGHIJKLMNOP", frames({"ABCDEFGH", "IJKLMNOP"})},
        {"NOW PLAYING: THE ARTIST - A SONG",
         frames({"NOW", "PLAYING:", "THE", "ARTIST -", "A SONG"})},
        {"ONE TWO THREE FOUR", frames({"ONE TWO", "THREE", "FOUR"})},
        {"  LEADING   BLANKS  ", frames({"LEADING", "BLANKS"})},
        {"   ", frames({""})},
        {"", ""},
        // Bytes from 0x80 up are letters of the Latin-1 text, never blanks: they neither
        // split a word nor vanish where a frame begins or ends.
        {"ABC\xE9" "DEFGHIJ", frames({"ABC\xE9" "DEFG", "HIJ"})},
        {"ABCDEFG\xE9HIJ", frames({"ABCDEFG\xE9", "HIJ"})},
        {"\xE9\xE9OK", frames({"\xE9\xE9OK"})},
        {"TAB\tSEPARATED", frames({"TAB", "SEPARATE", "D"})},
        {thirteen_words, frames(twelve_frames)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(tavrin_set_rds_wrap(c.text.c_str()), 0) << tavrin_get_err();
        EXPECT_EQ(shown(), c.expected);
    }

    // The frames are joined before sending: one chunk of 16, then the closing report.
    tx->clear_log();
    ASSERT_EQ(tavrin_set_rds_wrap("HELLO WORLD"), 0);
    EXPECT_EQ(tx->sent(4), (std::vector<Bytes>{chunk_report(0, "HELLO   WORLD   "),
                                               chunk_report(0, "")}));
}

// European texts in Latin-1, as the window and tavrinctl send them: what the radio shows.
TEST_F(Rds, AccentedTextsReachTheRadioWrappedAndScrolled)
{
    struct Case {
        std::string text;
        std::string wrapped;
        int step;
        std::string scrolled;
    };
    // The literal is split after \xFC because a hex escape takes in every hex digit that follows,
    // and the b and e of "ber" are such digits. The same goes for the e after \xDF below.
    const std::string arger = "\xC4rger \xFC" "ber \xD6l";      // Ärger über Öl
    const std::string gruesse = "Gr\xFC\xDF" "e aus K\xF6ln";  // Grüße aus Köln
    const std::string motorhead = "Mot\xF6rhead";              // Motörhead
    const std::string twenty_e(20, '\xE9');
    // In Latin-1 each accented letter is one byte, so it takes one place of the eight: "aus
    // K\xF6ln" just fills a frame. The first text has 13 characters, so scrolling by 4 starts
    // frames at 0, 4, 8 and 12, the last holding a single letter.
    const Case cases[] = {
        {arger, frames({"\xC4rger", "\xFC" "ber \xD6l"}), 4,
         frames({arger.substr(0, 8), arger.substr(4, 8), arger.substr(8), arger.substr(12)})},
        {gruesse, frames({"Gr\xFC\xDF" "e", "aus K\xF6ln"}), 5,
         frames({gruesse.substr(0, 8), gruesse.substr(5, 8), gruesse.substr(10)})},
        {motorhead, frames({"Mot\xF6rhea", "d"}), 3,
         frames({motorhead.substr(0, 8), motorhead.substr(3), motorhead.substr(6)})},
        {"Caf\xE9 " + motorhead, frames({"Caf\xE9", "Mot\xF6rhea", "d"}), 8,
         frames({"Caf\xE9 Mot", "\xF6rhead"})},
        {twenty_e, frames({twenty_e.substr(0, 8), twenty_e.substr(8, 8), twenty_e.substr(16)}),
         10, frames({twenty_e.substr(0, 8), twenty_e.substr(10, 8)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(tavrin_set_rds_wrap(c.text.c_str()), 0) << tavrin_get_err();
        EXPECT_EQ(shown(), c.wrapped);
        ASSERT_EQ(tavrin_set_rds_scroll(c.text.c_str(), c.step), 0) << tavrin_get_err();
        EXPECT_EQ(shown(), c.scrolled);
    }
}

// A report that keeps failing ends the transfer at once: nothing after it is sent, not
// even the closing report, and the listener keeps hearing the previous text.
TEST_F(Rds, FailingReportStopsTheTransfer)
{
    struct Case {
        std::string text;
        size_t reports_before_failure;
    };
    const Case cases[] = {
        {letters(96), 1},  // the second chunk fails
        {letters(48), 1},  // the closing report fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        // The failure set in the previous round is permanent, so it has to be lifted before "ON
        // AIR" can be sent again.
        tx->clear_failures();
        ASSERT_EQ(tavrin_set_rds_str("ON AIR"), 0);
        tx->clear_log();
        size_t accepted = 0;
        // Lets the given number of reports through and then makes every further report 4 fail.
        // With 1, the first chunk arrives and the next report, be it a chunk or the closing one,
        // is refused.
        bus.after_exchange = [&](int, const ReportRecord& r) {
            if (r.ok && ++accepted == c.reports_before_failure)
                tx->fail_set(4);
        };

        EXPECT_EQ(tavrin_set_rds_str(c.text.c_str()), -1);
        // The hook refers to variables of this round, so it must be gone before they are and
        // before the next round sends anything.
        bus.after_exchange = nullptr;

        EXPECT_STREQ(tavrin_get_err(), "USB SetFeatureReport failed: Broken pipe (error 32)\n");
        // sent() lists only what the transmitter accepted: the first chunk. The refused attempts
        // appear in log() alone, which therefore holds 1 + 3 = 4 entries.
        EXPECT_EQ(tx->sent(4), (std::vector<Bytes>{chunk_report(0, c.text.substr(0, 48))}));
        EXPECT_EQ(tx->log().size(), c.reports_before_failure + 3) << "three attempts, then stop";
        // The chunk that did arrive changes nothing on the air, because the text is replaced only
        // when the closing report comes in.
        EXPECT_EQ(tx->rds_text(), "ON AIR");
    }
}

}  // namespace
