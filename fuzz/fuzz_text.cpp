// The conversion of any bytes for the radio: character by character it adds up to what
// utf8_to_latin1 gives and to the composed text; composing twice changes nothing, and
// what the radio gets does not depend on whether the text came composed; a character
// gives at most three bytes, and a C1 byte only for a well-formed C1 character (with
// any marks that follow it).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<RadioCharacter> characters = radio_characters(text);
    std::string typed, sent;
    for (const RadioCharacter& c : characters) {
        if (c.typed.empty() || c.sent.size() > 3)
            std::abort();
        for (unsigned char b : c.sent) {
            uint32_t cp = 0;
            if (b >= 0x80 && b <= 0x9F && !(utf8_sequence(c.typed, 0, &cp) == 2 && cp == b))
                std::abort();
        }
        typed += c.typed;
        sent += c.sent;
    }
    const std::string composed = utf8_nfc(text);
    if (typed != composed || sent != utf8_to_latin1(text))
        std::abort();
    if (utf8_nfc(composed) != composed || utf8_to_latin1(composed) != sent)
        std::abort();
    return 0;
}
