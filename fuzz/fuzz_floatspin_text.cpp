// The spin control's reading of a typed text, on any text: a value it takes is a
// number inside the range, and with the window's range and clamping it is always one
// of the band's.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "floatspin_text.h"

namespace {

void check(const wxString& text, double min, double max)
{
    for (bool clamp : {false, true}) {
        double value = 0;
        if (!FloatSpinReadText(text, min, max, clamp, &value))
            continue;
        if (std::isnan(value))
            std::abort();
        if (max >= min && (value < min || value > max))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 16)
        return 0;
    double a, b;
    std::memcpy(&a, data, 8);
    std::memcpy(&b, data + 8, 8);
    const char* chars = reinterpret_cast<const char*>(data + 16);
    const size_t length = size - 16;
    // As typed (UTF-8) and as 8-bit text; with the window's range and with any range.
    for (const wxString& text : {wxString::FromUTF8(chars, length), wxString::From8BitData(chars, length)}) {
        check(text, 87.5, 108.0);
        check(text, a, b);
    }
    return 0;
}
