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

// Typographic characters and the plain text that stands for them on the radio, which
// shows Latin-1 only, in the order of their code points.
struct PlainForm {
    uint32_t first, last;
    const char* text;
};
constexpr PlainForm kPlainForms[] = {
    {0x00A0, 0x00A0, " "},     // no-break space
    {0x2000, 0x200A, " "},     // en quad to hair space
    {0x2010, 0x2015, "-"},     // hyphens, figure dash, en and em dash, horizontal bar
    {0x2018, 0x201B, "'"},     // single quotation marks
    {0x201C, 0x201F, "\""},    // double quotation marks
    {0x2022, 0x2022, "\xB7"},  // bullet: the middle dot looks most like it
    {0x2026, 0x2026, "..."},   // horizontal ellipsis
    {0x202F, 0x202F, " "},     // narrow no-break space
    {0x2032, 0x2032, "'"},     // prime
    {0x2033, 0x2033, "\""},    // double prime
    {0x2039, 0x2039, "<"},     // single left-pointing guillemet
    {0x203A, 0x203A, ">"},     // single right-pointing guillemet
    {0x205F, 0x205F, " "},     // medium mathematical space
    {0x2212, 0x2212, "-"},     // minus sign
    {0x3000, 0x3000, " "},     // ideographic space
};

const char* plain_form(uint32_t cp)
{
    for (const PlainForm& p : kPlainForms)
        if (cp >= p.first && cp <= p.last)
            return p.text;
    return nullptr;
}

// The text with each well-formed character as `write` puts it to the result; a byte
// that is not UTF-8 is copied as it is.
template <typename Write>
std::string map_characters(const std::string& text, Write write)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        const size_t len = utf8_sequence(text, i, &cp);
        if (len == 0) {
            out += text[i++];
            continue;
        }
        write(out, cp);
        i += len;
    }
    return out;
}

}  // namespace

size_t utf8_sequence(const std::string& text, size_t i, uint32_t* code_point)
{
    if (i >= text.size())
        return 0;
    uint32_t value, least;
    const size_t len = utf8_length(static_cast<unsigned char>(text[i]), &value, &least);
    if (len == 0 || text.size() - i < len)
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code_point = value;
    return len;
}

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
    return map_characters(text, [](std::string& out, uint32_t cp) {
        if (const char* plain = plain_form(cp))
            out += plain;
        else
            out += cp <= 0xFF ? static_cast<char>(cp) : '?';
    });
}

std::string latin1_to_utf8(const std::string& latin1)
{
    std::string out;
    out.reserve(latin1.size());
    for (unsigned char c : latin1)
        append_utf8(out, c);
    return out;
}

bool is_control_character(uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

std::string controls_to_spaces(const std::string& utf8)
{
    // A well-formed character is written back as the very bytes it was read from.
    return map_characters(utf8, [](std::string& out, uint32_t cp) {
        if (is_control_character(cp))
            out += ' ';
        else
            append_utf8(out, cp);
    });
}

std::string decimal_point(const std::string& number)
{
    std::string out = number;
    const size_t comma = out.find(',');
    if (comma != std::string::npos && out.find(',', comma + 1) == std::string::npos &&
        out.find('.') == std::string::npos)
        out[comma] = '.';
    return out;
}
