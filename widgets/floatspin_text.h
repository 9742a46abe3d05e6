// What the floating-point spin control takes from a typed text, without a window, so
// that it can be checked on any text.
#ifndef TAVRIN_WIDGETS_FLOATSPIN_TEXT_H
#define TAVRIN_WIDGETS_FLOATSPIN_TEXT_H

#include <wx/string.h>

// The number that `text` reads as (all of it, after leading white space), with a point
// or one comma as its decimal separator whatever the C locale. With a range (max >= min)
// it is brought to the nearer end when `clamp`, else a number outside is refused. false
// for a text that is no number, "nan" included.
bool FloatSpinReadText(const wxString& text, double min, double max, bool clamp, double* value);

#endif
