// The typed text of the floating-point spin control, read as its value.
#include "floatspin_text.h"

#include <cmath>
#include <string>

#include "text.h"

bool FloatSpinReadText(const wxString& text, double min, double max, bool clamp, double* value)
{
    // A point or one decimal comma, whatever the C locale's decimal separator: the user's
    // locale decides what is typed, not what the program reads.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const std::string number = decimal_point(std::string(utf8.data(), utf8.length()));
    double read;
    if (!wxString::FromUTF8(number.data(), number.size()).ToCDouble(&read) || std::isnan(read))
        return false;
    if (max >= min)
    {
        if (clamp)
            read = read > max ? max : read < min ? min : read;
        else if (read < min || read > max)
            return false;
    }
    *value = read;
    return true;
}
