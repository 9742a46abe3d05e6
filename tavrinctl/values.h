// Reading the values of tavrinctl's arguments strictly (a number is all digits, in any
// locale), and the text conversions of its input and output.
#ifndef TAVRIN_TAVRINCTL_VALUES_H
#define TAVRIN_TAVRINCTL_VALUES_H

#include <cstdint>
#include <optional>
#include <string>

// utf8_to_latin1, latin1_to_utf8 and the other text helpers, shared with the window.
#include "text.h"

namespace tavrinctl {

// A frequency in MHz as a count of 10 kHz, rounded to the nearest; nullopt unless the
// text is a plain decimal number ("99.5", "100", "87.50", or with one decimal comma
// "99,5") whose count lies in the band.
std::optional<uint16_t> parse_frequency(const std::string& text);

// Whether the text is a number as parse_frequency reads them, in the band or not, or
// a negative one: what parse_frequency refuses is then out of range, not mistyped.
bool is_frequency_number(const std::string& text);

// A whole number from 0 to `max`: decimal, or hexadecimal after 0x, or binary after 0b
// when `prefixes` is set.
std::optional<unsigned> parse_uint(const std::string& text, unsigned max, bool prefixes = false);

// Transmit power: "on" (115 dBuV), "off" (0) or 0 to 120.
std::optional<uint8_t> parse_power(const std::string& text);

// A JSON string literal of 8-bit text taken as Latin-1.
std::string json_string(const std::string& latin1);

// Latin-1 text as the user is shown it, in UTF-8, with its control characters (C0, DEL
// and C1) escaped so that none reaches the terminal raw.
std::string shown_text(const std::string& latin1);

// What the user typed (a command-line argument, a path), as a message shows it: its
// characters as they are, but tabs as \t and every byte of a control character (C0,
// DEL, C1) or of no well-formed UTF-8 as \xNN, so that none reaches the terminal raw.
std::string shown_argument(const std::string& typed);
// The same in single quotes, as messages name what they refuse.
std::string quoted(const std::string& typed);

// printf into a string (of at most 511 characters).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// What of a Latin-1 text reaches the radio and what does not: the transmitter shows at
// most 12 frames of 8 characters, made by word wrap (`step` 0), by scrolling by `step`,
// or with `raw` from the first 96 characters unchanged.
struct RdsFit {
    std::string sent;    // without the blanks that end it
    std::string unsent;  // without the blanks around it; "" when all of it fits
};
RdsFit rds_fit(const std::string& latin1, bool raw, unsigned step);

// The line that names what found no frame, before the text itself.
constexpr char kRdsNotSent[] =
    "the transmitter shows at most 12 frames of 8 characters; not sent: ";

}  // namespace tavrinctl

#endif
