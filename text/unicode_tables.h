// The character data that the conversion for the radio reads: made at build time by
// make_unicode_tables from Unicode's own files (UnicodeData.txt and
// CompositionExclusions.txt), never typed in. Each table is sorted by code point.
#ifndef TAVRIN_TEXT_UNICODE_TABLES_H
#define TAVRIN_TEXT_UNICODE_TABLES_H

#include <cstddef>
#include <cstdint>

namespace unicode_tables {

struct Range {
    uint32_t first, last;
};

// Canonical combining class, for the code points where it is not 0.
struct ClassRange {
    uint32_t first, last;
    uint8_t combining_class;
};

// A full canonical decomposition: `count` code points from `first` in kDecomposed.
struct Decomposition {
    uint32_t code_point;
    uint16_t first;
    uint8_t count;
};

// Two code points that canonical composition joins, sorted by (first, second).
struct Composition {
    uint32_t first, second, composite;
};

// A Latin letter outside Latin-1 and the Latin-1 letters a radio shows for it: the
// letter without its marks, a ligature's letters.
struct PlainLetters {
    uint32_t code_point;
    char latin1[4];  // zero-terminated
};

extern const ClassRange kCombiningClasses[];
extern const size_t kCombiningClassCount;
extern const Decomposition kDecompositions[];
extern const size_t kDecompositionCount;
extern const uint32_t kDecomposed[];
extern const Composition kCompositions[];
extern const size_t kCompositionCount;
// General category Cf: format characters, which have no look of their own.
extern const Range kFormatCharacters[];
extern const size_t kFormatCharacterCount;
// General categories Mn, Mc and Me: marks, which belong to the character before them.
extern const Range kMarks[];
extern const size_t kMarkCount;
extern const PlainLetters kPlainLetters[];
extern const size_t kPlainLetterCount;

}  // namespace unicode_tables

#endif
