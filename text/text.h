// Text encodings: the program speaks UTF-8, the transmitter shows 8-bit ISO-8859-1
// (Latin-1) text. One set of conversions for the window, tavrinctl and the transport.
#ifndef TAVRIN_TEXT_TEXT_H
#define TAVRIN_TEXT_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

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

// The 8-bit text the transmitter shows, from UTF-8: each character of Latin-1 as its
// byte; the common typographic characters as their plain forms (curly quotes and
// primes as ' and ", dashes, hyphens and minus as '-', "..." for the ellipsis, the
// no-break and other wide or narrow spaces as ' ', single guillemets as '<' and '>',
// the bullet as the middle dot); '?' for any other. A byte that is not valid UTF-8 is
// kept as it is (taken as Latin-1 already).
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
