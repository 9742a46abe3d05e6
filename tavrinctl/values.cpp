// Argument values and text conversions of tavrinctl.
#include "values.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "tavrin.h"

namespace tavrinctl {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The base is checked last, so one table of digits serves all bases: 'b' is 11 in base 16 but -1
// in bases 10 and 2.
int digit_value(char c, unsigned base)
{
    int v = -1;
    if (is_digit(c))
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v >= 0 && static_cast<unsigned>(v) < base ? v : -1;
}

// Digits, at most one point, at least one digit: no sign, exponent, "inf" or blanks.
bool is_plain_decimal(const std::string& text)
{
    bool point = false;
    bool digit = false;
    for (char c : text) {
        if (c == '.' && !point)
            point = true;
        else if (is_digit(c))
            digit = true;
        else
            return false;
    }
    return digit;
}

}  // namespace

// Works in whole numbers throughout: "99.567" gives whole 99, hundredths 56 and a third decimal of
// 7 that rounds up, so the count is 9957.
std::optional<uint16_t> parse_frequency(const std::string& typed)
{
    const std::string text = decimal_point(typed);
    if (!is_plain_decimal(text))
        return std::nullopt;
    // Any number of digits may be typed; a whole part beyond the band stops growing
    // where it is out of range for certain.
    constexpr long kBeyondBand = 10 * TAVRIN_FREQ_MAX;
    long whole = 0;
    size_t i = 0;
    // The cap is applied after each digit, which keeps the product small however long the input
    // is.
    for (; i < text.size() && text[i] != '.'; ++i)
        whole = std::min(whole * 10 + (text[i] - '0'), kBeyondBand);
    // Hundredths and what follows them decide the rounding, without binary fractions.
    long hundredths = 0;
    bool half_or_more = false;
    // Without a point, i equals the text's size and the loop does not run. Only the third decimal
    // sets the rounding; later ones cannot change which side of the half the number lies on.
    for (size_t k = i + 1, place = 0; k < text.size(); ++k, ++place) {
        if (place < 2)
            hundredths = hundredths * 10 + (text[k] - '0');
        else if (place == 2)
            half_or_more = text[k] >= '5';
    }
    const size_t places = i < text.size() ? text.size() - i - 1 : 0;
    // Fills up missing decimals: "99.5" leaves hundredths at 5 with one place typed, which becomes
    // 50.
    for (size_t p = places; p < 2; ++p)
        hundredths *= 10;
    // Adding the rounding to the whole count lets it carry: "99.999" is 9900 + 99 + 1 = 10000.
    const long count = whole * 100 + hundredths + (half_or_more ? 1 : 0);
    // The band is checked after rounding, so a number just outside it that rounds to its edge is
    // accepted.
    if (count < TAVRIN_FREQ_MIN || count > TAVRIN_FREQ_MAX)
        return std::nullopt;
    return static_cast<uint16_t>(count);
}

bool is_frequency_number(const std::string& typed)
{
    // One minus sign is taken off; "-" alone and "--5" still fail, as the rest must be a plain
    // decimal with a digit.
    const bool negative = !typed.empty() && typed[0] == '-';
    return is_plain_decimal(decimal_point(negative ? typed.substr(1) : typed));
}

std::optional<unsigned> parse_uint(const std::string& text, unsigned max, bool prefixes)
{
    unsigned base = 10;
    size_t start = 0;
    // A prefix counts only with something after it: "0x" alone is read as decimal and refused at
    // the 'x'.
    if (prefixes && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        base = 16, start = 2;
    else if (prefixes && text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B'))
        base = 2, start = 2;
    if (start >= text.size())
        return std::nullopt;
    unsigned long value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const int d = digit_value(text[i], base);
        if (d < 0)
            return std::nullopt;
        value = value * base + static_cast<unsigned>(d);
        // Refuses at the first digit that exceeds the maximum, so value is at most max before each
        // multiplication.
        if (value > max)
            return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

// The words are matched in lower case only, and prefixes are off, so "0x10" is refused.
std::optional<uint8_t> parse_power(const std::string& text)
{
    if (text == "on")
        return 115;
    if (text == "off")
        return 0;
    const auto value = parse_uint(text, TAVRIN_POWER_MAX);
    if (!value)
        return std::nullopt;
    return static_cast<uint8_t>(*value);
}

std::string json_string(const std::string& latin1)
{
    std::string out = "\"";
    for (unsigned char c : latin1) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string shown_text(const std::string& latin1)
{
    std::string escaped;
    for (unsigned char c : latin1) {
        if (c == '\t')
            escaped += "\\t";
        else if (is_control_character(c))
            escaped += format("\\x%02x", c);
        else
            escaped += static_cast<char>(c);
    }
    return latin1_to_utf8(escaped);
}

std::string shown_argument(const std::string& typed)
{
    std::string shown;
    for (size_t i = 0; i < typed.size();) {
        uint32_t code_point = 0;
        size_t length = utf8_sequence(typed, i, &code_point);
        const bool plain = length > 0 && !is_control_character(code_point);
        // A byte that starts no well-formed sequence is escaped alone, and the length of 1 keeps
        // the loop moving. A control character of two bytes has both escaped: U+0085 shows as
        // \xc2\x85.
        if (length == 0)
            length = 1;
        if (plain)
            shown.append(typed, i, length);
        else if (length == 1 && typed[i] == '\t')
            shown += "\\t";
        else
            for (size_t k = i; k < i + length; ++k)
                shown += format("\\x%02x", static_cast<unsigned char>(typed[k]));
        i += length;
    }
    return shown;
}

std::string quoted(const std::string& typed)
{
    return "'" + shown_argument(typed) + "'";
}

std::string format(const char* fmt, ...)
{
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

RdsFit rds_fit(const std::string& latin1, bool raw, unsigned step)
{
    // The cast keeps Latin-1 letters from 0x80 up from counting as blanks where char is signed.
    const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    const std::string frames_of = latin1.substr(0, TAVRIN_RDS_MAX_CHARS);
    const size_t cut =
        raw ? frames_of.size() : tavrin_rds_unsent(frames_of.c_str(), static_cast<int>(step));
    size_t sent_end = cut;
    while (sent_end > 0 && is_blank(latin1[sent_end - 1]))
        --sent_end;
    // The rest is taken from the whole text, not from the first 96 characters: with raw, 100
    // characters give 96 sent and the last 4 unsent, or "" if those are blanks.
    size_t first = cut;
    size_t last = latin1.size();
    while (first < last && is_blank(latin1[first]))
        ++first;
    while (last > first && is_blank(latin1[last - 1]))
        --last;
    return {latin1.substr(0, raw ? cut : sent_end), latin1.substr(first, last - first)};
}

}  // namespace tavrinctl
