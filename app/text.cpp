// UTF-8 decoding and encoding, and the conversions to and from Latin-1.
#include "text.h"

namespace {

// Bytes that a UTF-8 sequence led by `lead` has, with the value bits of the lead and
// the least code point that needs that many bytes; 0 when `lead` leads none.
size_t utf8_length(unsigned char lead, uint32_t* value, uint32_t* least)
{
    if (lead < 0x80) {
        *value = lead, *least = 0;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        *value = lead & 0x1F, *least = 0x80;
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        *value = lead & 0x0F, *least = 0x800;
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        *value = lead & 0x07, *least = 0x10000;
        return 4;
    }
    return 0;
}

}  // namespace

// Length of the valid sequence at i, or 0 at the end of the text or on malformed bytes; code_point
// is written only on success.
size_t utf8_sequence(const std::string& text, size_t i, uint32_t* code_point)
{
    if (i >= text.size())
        return 0;
    uint32_t value, least;
    const size_t len = utf8_length(static_cast<unsigned char>(text[i]), &value, &least);
    // The check above keeps i below the size, so the subtraction cannot wrap.
    if (len == 0 || text.size() - i < len)
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 3, and 3 << 6 | 0x29 gives 0xE9.
        value = value << 6 | (next & 0x3F);
    }
    // Refuses overlong forms (C0 80 gives 0, below its least of 0x80), surrogates and values past
    // the Unicode range.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code_point = value;
    return len;
}

// Never returns 0, so loops that add the result advance: a bad byte counts as one U+FFFD. Callers
// check for the end themselves.
size_t decode_utf8(const std::string& text, size_t i, uint32_t* code_point)
{
    const size_t len = utf8_sequence(text, i, code_point);
    if (len > 0)
        return len;
    *code_point = 0xFFFD;
    return 1;
}

void append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Bytes of the longest prefix within max_bytes that splits no sequence: bytes 61 C3 A9 with a
// limit of 2 give 1.
size_t utf8_fit(const std::string& text, size_t max_bytes)
{
    size_t end = 0;
    while (end < text.size()) {
        uint32_t cp;
        const size_t len = decode_utf8(text, end, &cp);
        if (end + len > max_bytes)
            break;
        end += len;
    }
    return end;
}

std::string utf8_to_latin1(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        const size_t len = utf8_sequence(text, i, &cp);
        if (len == 0) {
            // A byte that starts no valid sequence is kept, so a lone E9 stays E9.
            out += text[i++];
            continue;
        }
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += len;
    }
    return out;
}

std::string latin1_to_utf8(const std::string& latin1)
{
    std::string out;
    out.reserve(latin1.size());
    // Unsigned, so that E9 becomes code point 0xE9 rather than a sign-extended value.
    for (unsigned char c : latin1)
        append_utf8(out, c);
    return out;
}
