// UTF-8 decoding and encoding, and the conversions to and from Latin-1.
#include "text.h"

#include <algorithm>
#include <utility>

#include "unicode_tables.h"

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

// ---------------------------------------------------------------------------
// Unicode's composed form (NFC), from the generated tables

using namespace unicode_tables;

// A byte that is not UTF-8 travels through the normalisation as a value beyond Unicode's,
// which nothing composes with.
constexpr uint32_t kStrayByte = 0x110000;

bool is_stray_byte(uint32_t unit)
{
    return unit >= kStrayByte;
}

bool in_ranges(const Range* ranges, size_t count, uint32_t cp)
{
    const Range* end = ranges + count;
    const Range* r = std::lower_bound(
        ranges, end, cp, [](const Range& range, uint32_t c) { return range.last < c; });
    return r != end && r->first <= cp;
}

unsigned combining_class(uint32_t cp)
{
    const ClassRange* end = kCombiningClasses + kCombiningClassCount;
    const ClassRange* r =
        std::lower_bound(kCombiningClasses, end, cp,
                         [](const ClassRange& range, uint32_t c) { return range.last < c; });
    return r != end && r->first <= cp ? r->combining_class : 0;
}

// Hangul syllables decompose and compose by Unicode's formula, not by table.
constexpr uint32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr uint32_t kLCount = 19, kVCount = 21, kTCount = 28, kSCount = kLCount * kVCount * kTCount;

void append_decomposed(std::vector<uint32_t>& out, uint32_t cp)
{
    if (cp >= kSBase && cp < kSBase + kSCount) {
        const uint32_t s = cp - kSBase;
        out.push_back(kLBase + s / (kVCount * kTCount));
        out.push_back(kVBase + s % (kVCount * kTCount) / kTCount);
        if (s % kTCount != 0)
            out.push_back(kTBase + s % kTCount);
        return;
    }
    const Decomposition* end = kDecompositions + kDecompositionCount;
    const Decomposition* d = std::lower_bound(
        kDecompositions, end, cp,
        [](const Decomposition& entry, uint32_t c) { return entry.code_point < c; });
    if (d != end && d->code_point == cp)
        out.insert(out.end(), kDecomposed + d->first, kDecomposed + d->first + d->count);
    else
        out.push_back(cp);
}

// The character that canonical composition makes of two, or 0.
uint32_t composed(uint32_t first, uint32_t second)
{
    if (first >= kLBase && first < kLBase + kLCount && second >= kVBase &&
        second < kVBase + kVCount)
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 &&
        second > kTBase && second < kTBase + kTCount)
        return first + (second - kTBase);
    const Composition* end = kCompositions + kCompositionCount;
    const Composition* c =
        std::lower_bound(kCompositions, end, std::make_pair(first, second),
                         [](const Composition& entry, const std::pair<uint32_t, uint32_t>& key) {
                             return std::make_pair(entry.first, entry.second) < key;
                         });
    return c != end && c->first == first && c->second == second ? c->composite : 0;
}

// Decomposition, the canonical order of marks, then composition, as Unicode defines NFC.
std::vector<uint32_t> nfc(const std::vector<uint32_t>& units)
{
    std::vector<uint32_t> d;
    d.reserve(units.size());
    for (uint32_t u : units)
        append_decomposed(d, u);
    // Marks in a row go in the order of their combining classes, equal ones kept as they came.
    for (size_t i = 1; i < d.size(); ++i) {
        const unsigned cc = combining_class(d[i]);
        for (size_t j = i; cc != 0 && j > 0 && combining_class(d[j - 1]) > cc; --j)
            std::swap(d[j - 1], d[j]);
    }
    std::vector<uint32_t> out;
    out.reserve(d.size());
    size_t starter = 0;
    bool have_starter = false;
    unsigned last_class = 0;
    for (uint32_t u : d) {
        const unsigned cc = combining_class(u);
        // A mark joins the starter unless a mark of the same or a higher class, or
        // another starter, stands between them.
        const bool reachable =
            have_starter && (out.size() == starter + 1 || (last_class != 0 && last_class < cc));
        if (reachable) {
            if (const uint32_t c = composed(out[starter], u)) {
                out[starter] = c;
                continue;
            }
        }
        if (cc == 0) {
            starter = out.size();
            have_starter = true;
        }
        last_class = cc;
        out.push_back(u);
    }
    return out;
}

// The text as code points, each byte that is not UTF-8 as a stray-byte value.
std::vector<uint32_t> decode_units(const std::string& text, bool* any_multibyte)
{
    std::vector<uint32_t> units;
    units.reserve(text.size());
    *any_multibyte = false;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        const size_t len = utf8_sequence(text, i, &cp);
        if (len == 0) {
            units.push_back(kStrayByte + static_cast<unsigned char>(text[i++]));
            continue;
        }
        *any_multibyte = *any_multibyte || len > 1;
        units.push_back(cp);
        i += len;
    }
    return units;
}

// ---------------------------------------------------------------------------
// One character as the radio shows it

const char* plain_letters(uint32_t cp)
{
    const PlainLetters* end = kPlainLetters + kPlainLetterCount;
    const PlainLetters* p = std::lower_bound(
        kPlainLetters, end, cp,
        [](const PlainLetters& entry, uint32_t c) { return entry.code_point < c; });
    return p != end && p->code_point == cp ? p->latin1 : nullptr;
}

// Windows-1252's quotation marks, bullet and dashes (0x91 to 0x97), which text from
// Windows programs carries where Latin-1 has controls.
constexpr uint32_t kWindows1252Punctuation[] = {0x2018, 0x2019, 0x201C, 0x201D,
                                                0x2022, 0x2013, 0x2014};

// A byte that is not UTF-8: Latin-1 from 0xA0; in the C1 range a control, so a blank,
// unless the text is single bytes throughout and the byte is one of Windows-1252's
// quotation marks or dashes.
std::string stray_byte_sent(unsigned char byte, bool windows_1252)
{
    if (byte >= 0xA0)
        return std::string(1, static_cast<char>(byte));
    if (windows_1252 && byte >= 0x91 && byte <= 0x97)
        return plain_form(kWindows1252Punctuation[byte - 0x91]);
    return " ";
}

std::string character_sent(uint32_t cp)
{
    // Latin-1's own format character, the soft hyphen, stays as Latin-1 has it.
    if (cp > 0xFF && in_ranges(kFormatCharacters, kFormatCharacterCount, cp))
        return "";
    if (const char* plain = plain_form(cp))
        return plain;
    if (cp <= 0xFF)
        return std::string(1, static_cast<char>(cp));
    if (const char* letters = plain_letters(cp))
        return letters;
    return "?";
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

std::string utf8_nfc(const std::string& text)
{
    bool multibyte;
    std::string out;
    out.reserve(text.size());
    for (uint32_t u : nfc(decode_units(text, &multibyte))) {
        if (is_stray_byte(u))
            out += static_cast<char>(u - kStrayByte);
        else
            append_utf8(out, u);
    }
    return out;
}

std::vector<RadioCharacter> radio_characters(const std::string& text)
{
    bool multibyte;
    const std::vector<uint32_t> units = nfc(decode_units(text, &multibyte));
    std::vector<RadioCharacter> out;
    out.reserve(units.size());
    for (uint32_t u : units) {
        if (is_stray_byte(u)) {
            const auto byte = static_cast<unsigned char>(u - kStrayByte);
            out.push_back(
                {std::string(1, static_cast<char>(byte)), stray_byte_sent(byte, !multibyte)});
            continue;
        }
        // A mark that composed with nothing goes with the character it follows, which
        // already stands for it.
        if (!out.empty() && in_ranges(kMarks, kMarkCount, u)) {
            append_utf8(out.back().typed, u);
            continue;
        }
        RadioCharacter c;
        append_utf8(c.typed, u);
        c.sent = character_sent(u);
        out.push_back(std::move(c));
    }
    return out;
}

std::string utf8_to_latin1(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const RadioCharacter& c : radio_characters(text))
        out += c.sent;
    return out;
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
