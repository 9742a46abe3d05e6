// Text encodings: the program speaks UTF-8, the transmitter shows 8-bit ISO-8859-1
// (Latin-1) text. One set of conversions for the window, tavrinctl and the transport.
#ifndef TAVRIN_TEXT_TEXT_H
#define TAVRIN_TEXT_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The well-formed UTF-8 sequence at text[i]: its length in bytes (1 to 4) with its code
// point in *code_point; 0 when the bytes there are not one (stray or cut-short bytes,
// overlong forms, surrogates, values above U+10FFFF). i must be below text.size().
size_t utf8_sequence(const std::string& text, size_t i, uint32_t* code_point);

// One code point from UTF-8 at text[i]; returns the bytes used. A byte that does not
// begin a well-formed sequence becomes U+FFFD on its own.
size_t decode_utf8(const std::string& text, size_t i, uint32_t* code_point);

// Appends a code point (at most U+10FFFF, no surrogate) as UTF-8.
void append_utf8(std::string& out, uint32_t code_point);

// The longest start of `text` of at most `max_bytes` bytes that does not cut a
// well-formed character in half.
size_t utf8_fit(const std::string& text, size_t max_bytes);

// The text in Unicode's composed form (NFC): a letter written as a base letter and
// combining marks becomes the one character that Unicode has for it. Bytes that are not
// UTF-8 stay as they are and compose with nothing.
std::string utf8_nfc(const std::string& text);

// One character of a text and what the radio gets for it.
struct RadioCharacter {
    std::string typed;  // UTF-8, composed, with the marks that follow it; or one stray byte
    std::string sent;   // Latin-1: mostly one byte, more for "..." or a ligature, none at all
                        // for a character that has no look of its own
};

// The text, in composed form (NFC), character by character as the transmitter shows it:
//  - each character of Latin-1 as its byte;
//  - the common typographic characters as their plain forms (curly quotes and primes as
//    ' and ", dashes, hyphens and minus as '-', "..." for the ellipsis, the no-break and
//    other wide or narrow spaces as ' ', single guillemets as '<' and '>', the bullet as
//    the middle dot);
//  - format characters beyond Latin-1 (zero-width spaces and joiners, direction marks,
//    the byte-order mark) as nothing;
//  - a Latin letter beyond Latin-1 as the letter without its marks ("r" for "ř", "l"
//    for "ł"), a ligature as its letters ("oe" for "œ");
//  - a combining mark that composed with nothing as part of the character before it;
//  - '?' for any other.
// A byte that is not UTF-8 is taken as Latin-1, except that the C1 range 0x80 to 0x9F is
// made a blank, as control characters are; in a text of single bytes only, Windows-1252's
// quotation marks and dashes there (0x91 to 0x97) get the plain forms of those characters.
std::vector<RadioCharacter> radio_characters(const std::string& text);

// The 8-bit text the transmitter shows, from UTF-8: the `sent` parts of
// radio_characters joined.
std::string utf8_to_latin1(const std::string& text);

// The other way, to show the user what was sent.
std::string latin1_to_utf8(const std::string& latin1);

// Whether a code point (or a Latin-1 byte) is a control character: C0, DEL or C1.
bool is_control_character(uint32_t code_point);

// The text with every control character in it (C0 with tab and line ends, DEL, and C1
// U+0080 to U+009F) made a space; all else, bytes that are not UTF-8 included, byte for
// byte as it was. For text shown on one line.
std::string controls_to_spaces(const std::string& utf8);

// A number typed with a decimal comma made one with a point: a text with exactly one
// ',' and no '.' gets a '.' in its place ("98,7" -> "98.7"); any other text is returned
// as it is, so that "1,2,3" or "98,7.5" stay no number.
std::string decimal_point(const std::string& number);

#endif
