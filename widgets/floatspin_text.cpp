// The typed text of the floating-point spin control, read as its value.
#include "floatspin_text.h"

#include <cmath>

bool FloatSpinReadText(const wxString& text, double min, double max, bool clamp, double* value)
{
    double number;
    if (!text.ToDouble(&number) || std::isnan(number))
        return false;
    if (max >= min)
    {
        if (clamp)
            number = number > max ? max : number < min ? min : number;
        else if (number < min || number > max)
            return false;
    }
    *value = number;
    return true;
}
