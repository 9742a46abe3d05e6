// The now-playing title on any strings: the window text made from a player's metadata
// (track number, artists, title) stays within 254 bytes of well-formed UTF-8 without
// control characters and keeps its " - Winamp"; the clean-up of any window text stays
// inside its buffer and never cuts a character of well-formed text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text.h"
#include "title.h"

namespace {

bool well_formed(const std::string& s)
{
    uint32_t cp = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8_sequence(s, i, &cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// Pieces of the input, split at 0xFF bytes.
std::vector<std::string> pieces_of(const uint8_t* data, size_t size)
{
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF)
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(data[i]);
    }
    return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    long long track;
    std::memcpy(&track, data, sizeof track);
    const size_t buf_size = 2 + data[8] % 255;
    std::vector<std::string> pieces = pieces_of(data + 9, size - 9);
    const std::string title = pieces.back();
    pieces.pop_back();

    const std::string window = winamp_window_text(track, pieces, title);
    const std::string tail = " - Winamp";
    if (window.size() > 254 || window.size() < tail.size() ||
        window.compare(window.size() - tail.size(), tail.size(), tail) != 0 || !well_formed(window))
        std::abort();
    for (unsigned char c : window)
        if (c < 0x20 || c == 0x7F)
            std::abort();

    // The clean-up, of the made text and of the raw input.
    for (const std::string& text : {window, title}) {
        std::vector<char> buf(buf_size + 16, 'Z');
        const char* cleaned = title_clean(text, buf.data(), buf_size);
        for (size_t i = buf_size; i < buf.size(); ++i)
            if (buf[i] != 'Z')
                std::abort();
        if (!cleaned)
            continue;
        if (cleaned < buf.data() || cleaned >= buf.data() + buf_size)
            std::abort();
        const size_t length = strnlen(cleaned, buf.data() + buf_size - cleaned);
        if (cleaned + length >= buf.data() + buf_size || length == 0)
            std::abort();
        if (well_formed(text) && !well_formed(std::string(cleaned, length)))
            std::abort();
    }
    return 0;
}
