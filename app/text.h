// Text encodings: the program speaks UTF-8, the transmitter shows 8-bit ISO-8859-1
// (Latin-1) text. One set of conversions for the window, tavrinctl and the transport.
#ifndef TAVRIN_APP_TEXT_H
#define TAVRIN_APP_TEXT_H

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
// byte, '?' for any other; a byte that is not valid UTF-8 is kept as it is (taken as
// Latin-1 already).
std::string utf8_to_latin1(const std::string& text);

// The other way, to show the user what was sent.
std::string latin1_to_utf8(const std::string& latin1);

#endif
