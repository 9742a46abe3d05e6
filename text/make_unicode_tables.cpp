// Makes the character tables of unicode_tables.h from Unicode's own data files, at build
// time and on the build machine:
//   make_unicode_tables UnicodeData.txt CompositionExclusions.txt OUTPUT.cpp
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the tables need of one line of UnicodeData.txt.
struct Character {
    std::string name;
    std::string category;  // general category, two letters
    unsigned combining_class = 0;
    bool compatibility = false;  // the decomposition has a <tag>
    // One step only, as the file gives it: U+1EA4 has 00C2 0301, and 00C2 has a decomposition of
    // its own. Empty where there is none.
    std::vector<uint32_t> decomposition;
};

// Ends the program with status 1, so callers need no error path. Objects local to the callers are
// not destroyed by std::exit.
[[noreturn]] void fail(const std::string& what)
{
    std::cerr << "make_unicode_tables: " << what << "\n";
    std::exit(1);
}

std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    // getline gives no last field after a closing separator, so it is added here: "a;b;" becomes
    // "a", "b" and "". An empty line has no fields.
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

uint32_t hex(const std::string& text, const std::string& where)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    // Empty text needs its own test, since strtoul leaves the end at the terminator there too and
    // gives 0. A number too large comes back as the greatest unsigned long, which the limit
    // refuses.
    if (text.empty() || *end != '\0' || value > 0x10FFFF)
        fail("not a code point in " + where + ": '" + text + "'");
    return static_cast<uint32_t>(value);
}

// UnicodeData.txt: one character a line, fields separated by ';'. The ranges written as
// First/Last pairs (ideographs, Hangul syllables, private use) are left out: none of them
// is a mark, a format character or a letter of the Latin script, and Hangul is composed
// by its own formula.
std::map<uint32_t, Character> read_unicode_data(const char* path)
{
    std::ifstream in(path);
    if (!in)
        fail(std::string("cannot read ") + path);
    std::map<uint32_t, Character> characters;
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = split(line, ';');
        if (f.size() < 6)
            fail(std::string("a line of ") + path + " has too few fields: " + line);
        // Controls all bear the name "<control>" and are kept; another name in angle brackets is
        // the end of a range.
        if (f[1].size() > 1 && f[1].front() == '<' && f[1] != "<control>")
            continue;
        Character c;
        c.name = f[1];
        c.category = f[2];
        c.combining_class = static_cast<unsigned>(std::atoi(f[3].c_str()));
        for (const std::string& part : split(f[5], ' ')) {
            if (part.empty())
                continue;
            // A tag such as <compat> is no code point; it only marks the parts after it as a
            // compatibility decomposition.
            if (part.front() == '<')
                c.compatibility = true;
            else
                c.decomposition.push_back(hex(part, line));
        }
        // The map keeps the characters in the order of their code points. The tables take their
        // order from it, and the binary searches in text.cpp depend on that order.
        characters[hex(f[0], line)] = c;
    }
    if (characters.size() < 10000)
        fail(std::string(path) + " holds too few characters to be UnicodeData.txt");
    return characters;
}

// CompositionExclusions.txt: a code point at the start of each line that is not a comment.
std::set<uint32_t> read_exclusions(const char* path)
{
    std::ifstream in(path);
    if (!in)
        fail(std::string("cannot read ") + path);
    std::set<uint32_t> excluded;
    std::string line;
    while (std::getline(in, line)) {
        // Cuts at the first blank, tab or '#': "0958 # ..." leaves "0958", and a comment line
        // leaves nothing.
        const std::string code = line.substr(0, line.find_first_of("# \t"));
        if (!code.empty())
            excluded.insert(hex(code, line));
    }
    if (excluded.empty())
        fail(std::string(path) + " lists no exclusions");
    return excluded;
}

// Turns the two files' contents into sorted arrays, each followed by its count. The private
// lookups answer for code points that the map lacks, so the writers need not ask first.
class Tables {
public:
    Tables(std::map<uint32_t, Character> characters, std::set<uint32_t> excluded)
        : chars_(std::move(characters)), excluded_(std::move(excluded))
    {
        // Filled from the member, as the parameter has been moved from. Where characters share a
        // name, as the controls do, the last one stays.
        for (const auto& [cp, c] : chars_)
            by_name_[c.name] = cp;
    }

    // std::hex stays on a stream until it is changed, so each writer goes back to decimal before
    // its count and leaves the stream so for the next.
    void write(std::ostream& out)
    {
        out << "// Made by make_unicode_tables from UnicodeData.txt and "
               "CompositionExclusions.txt.\n"
               "#include \"unicode_tables.h\"\n\nnamespace unicode_tables {\n\n";
        write_combining_classes(out);
        write_decompositions(out);
        write_compositions(out);
        write_ranges(out, "kFormatCharacters", "kFormatCharacterCount",
                     [](const Character& c) { return c.category == "Cf"; });
        write_ranges(out, "kMarks", "kMarkCount",
                     [](const Character& c) { return c.category[0] == 'M'; });
        write_plain_letters(out);
        out << "}  // namespace unicode_tables\n";
    }

private:
    // A character that is not listed has class 0, the same answer that the lookup in text.cpp
    // gives for one outside the table.
    unsigned combining_class(uint32_t cp) const
    {
        const auto it = chars_.find(cp);
        return it == chars_.end() ? 0 : it->second.combining_class;
    }

    bool is_mark(uint32_t cp) const
    {
        const auto it = chars_.find(cp);
        return it != chars_.end() && it->second.category[0] == 'M';
    }

    void write_combining_classes(std::ostream& out) const
    {
        out << "const ClassRange kCombiningClasses[] = {\n";
        size_t count = 0;
        auto it = chars_.begin();
        while (it != chars_.end()) {
            const uint32_t first = it->first;
            const unsigned ccc = it->second.combining_class;
            uint32_t last = first;
            // Takes in neighbours of the same class: U+0300 to U+0314 have 230 and U+0315 has 232,
            // so the first run is {0x300, 0x314, 230}. The iterator is left on the first character
            // after the run, so the outer loop does not advance it.
            for (++it;
                 it != chars_.end() && it->first == last + 1 && it->second.combining_class == ccc;
                 ++it)
                last = it->first;
            // Runs of class 0 need no entry, because the lookup gives 0 for what it does not find.
            if (ccc == 0)
                continue;
            out << "    {0x" << std::hex << first << ", 0x" << last << std::dec << ", " << ccc
                << "},\n";
            ++count;
        }
        out << "};\nconst size_t kCombiningClassCount = " << count << ";\n\n";
    }

    // Follows canonical decompositions to their end: U+1EA4 gives 00C2 0301, then 0041 0302 0301.
    // A character with a compatibility decomposition or none stands for itself.
    void full_decomposition(uint32_t cp, std::vector<uint32_t>& out) const
    {
        const auto it = chars_.find(cp);
        if (it == chars_.end() || it->second.compatibility || it->second.decomposition.empty()) {
            out.push_back(cp);
            return;
        }
        for (uint32_t part : it->second.decomposition)
            full_decomposition(part, out);
    }

    void write_decompositions(std::ostream& out) const
    {
        std::vector<uint32_t> pool;
        // The entries are gathered apart while the pool grows, because the two arrays are written
        // one after the other.
        std::ostringstream entries;
        size_t count = 0;
        for (const auto& [cp, c] : chars_) {
            if (c.compatibility || c.decomposition.empty())
                continue;
            std::vector<uint32_t> parts;
            full_decomposition(cp, parts);
            // Keeps the offset within 16 bits and the count within 8, checked before the entry is
            // made.
            if (pool.size() + parts.size() > 0xFFFF || parts.size() > 0xFF)
                fail("the decompositions outgrow their table");
            // The pool's size before the parts are added is their offset, so the entry has to come
            // before the insertion.
            entries << "    {0x" << std::hex << cp << std::dec << ", " << pool.size() << ", "
                    << parts.size() << "},\n";
            pool.insert(pool.end(), parts.begin(), parts.end());
            ++count;
        }
        out << "const Decomposition kDecompositions[] = {\n"
            << entries.str() << "};\nconst size_t kDecompositionCount = " << count
            << ";\n\nconst uint32_t kDecomposed[] = {";
        for (size_t i = 0; i < pool.size(); ++i)
            out << (i % 8 ? " " : "\n    ") << "0x" << std::hex << pool[i] << std::dec << ",";
        out << "\n};\n\n";
    }

    // The primary composites: pairs that a canonical decomposition names, but neither
    // a listed exclusion, nor a character that is a mark itself or decomposes to one
    // first (Unicode's full composition exclusion); singletons are no pairs.
    void write_compositions(std::ostream& out) const
    {
        // Sorted by the first character, then the second, which is the order that composed() in
        // text.cpp searches in.
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> pairs;
        for (const auto& [cp, c] : chars_) {
            // U+00C5 (0041 030A) stays. U+212B falls out as a single 00C5, and U+0344 (0308 0301)
            // because it is a mark itself.
            if (c.compatibility || c.decomposition.size() != 2 || excluded_.count(cp) ||
                c.combining_class != 0 || combining_class(c.decomposition[0]) != 0)
                continue;
            pairs[{c.decomposition[0], c.decomposition[1]}] = cp;
        }
        out << "const Composition kCompositions[] = {\n" << std::hex;
        for (const auto& [pair, cp] : pairs)
            out << "    {0x" << pair.first << ", 0x" << pair.second << ", 0x" << cp << "},\n";
        out << std::dec << "};\nconst size_t kCompositionCount = " << pairs.size() << ";\n\n";
    }

    // Joins neighbouring code points for which the test holds. One missing from the map ends a
    // range, so unassigned characters are not taken in.
    void write_ranges(std::ostream& out, const char* name, const char* count_name,
                      const std::function<bool(const Character&)>& in) const
    {
        out << "const Range " << name << "[] = {\n" << std::hex;
        size_t count = 0;
        auto it = chars_.begin();
        while (it != chars_.end()) {
            if (!in(it->second)) {
                ++it;
                continue;
            }
            const uint32_t first = it->first;
            uint32_t last = first;
            for (++it; it != chars_.end() && it->first == last + 1 && in(it->second); ++it)
                last = it->first;
            out << "    {0x" << first << ", 0x" << last << "},\n";
            ++count;
        }
        out << std::dec << "};\nconst size_t " << count_name << " = " << count << ";\n\n";
    }

    // The name has to begin with "LATIN ", so FULLWIDTH LATIN CAPITAL LETTER A is not one of these
    // letters.
    bool is_latin_letter(uint32_t cp) const
    {
        const auto it = chars_.find(cp);
        return it != chars_.end() && it->second.category[0] == 'L' &&
               it->second.name.rfind("LATIN ", 0) == 0;
    }

    // A part of a decomposition as the radio can show it: a Latin-1 character that is
    // no control, or a Latin letter's own plain letters.
    std::optional<std::string> plain_part(uint32_t cp) const
    {
        // The result is one Latin-1 byte, not UTF-8, and an accented letter of Latin-1 keeps its
        // accent.
        if (cp < 0x100) {
            if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
                return std::nullopt;
            return std::string(1, static_cast<char>(cp));
        }
        // Calls back into plain_letters, which takes the part through its own decomposition or
        // name.
        return plain_letters(cp);
    }

    std::optional<std::string> plain_named(const std::string& name) const
    {
        const auto it = by_name_.find(name);
        if (it == by_name_.end())
            return std::nullopt;
        return plain_part(it->second);
    }

    // The letters of a Latin letter without its marks: from its decomposition, canonical
    // or compatibility, marks left out; where it has none, from its name, which names
    // the letter it is made from ("L WITH STROKE", "DOTLESS I") or a ligature's letters.
    std::optional<std::string> plain_letters(uint32_t cp) const
    {
        if (!is_latin_letter(cp))
            return std::nullopt;
        const Character& c = chars_.at(cp);
        // Works on the single step, so as much as Latin-1 has is kept: U+1EA4 is 00C2 and a mark,
        // which gives the byte 0xC2 and not a bare A.
        if (!c.decomposition.empty()) {
            std::string letters;
            bool whole = true;
            for (uint32_t part : c.decomposition) {
                if (is_mark(part))
                    continue;
                const auto plain = plain_part(part);
                if (!plain) {
                    // One part that cannot be shown spoils the whole: U+0149 begins with U+02BC,
                    // which is no Latin letter, so its n is not used alone and the name is tried.
                    whole = false;
                    break;
                }
                letters += *plain;
            }
            if (whole && !letters.empty())
                return letters;
        }
        const std::string& name = c.name;
        const size_t with = name.find(" WITH ");
        // U+0142, LATIN SMALL LETTER L WITH STROKE, is looked up as LATIN SMALL LETTER L and gives
        // "l". A base name that is not found ends the search without letters.
        if (with != std::string::npos)
            return plain_named(name.substr(0, with));
        for (const char* kase : {"LATIN SMALL ", "LATIN CAPITAL "}) {
            const std::string ligature = std::string(kase) + "LIGATURE ";
            if (name.rfind(ligature, 0) == 0) {
                std::string letters;
                // U+0153, LATIN SMALL LIGATURE OE, is put together from LETTER O and LETTER E in
                // the same case: "oe". A character of the name that names no letter, such as a
                // space, gives up the ligature.
                for (char letter : name.substr(ligature.size())) {
                    const auto plain = plain_named(std::string(kase) + "LETTER " + letter);
                    if (!plain)
                        return std::nullopt;
                    letters += *plain;
                }
                return letters.empty() ? std::nullopt : std::optional<std::string>(letters);
            }
            // U+0131, LATIN SMALL LETTER DOTLESS I, becomes LATIN SMALL LETTER I, so "i".
            const std::string dotless = std::string(kase) + "LETTER DOTLESS ";
            if (name.rfind(dotless, 0) == 0)
                return plain_named(std::string(kase) + "LETTER " + name.substr(dotless.size()));
        }
        return std::nullopt;
    }

    void write_plain_letters(std::ostream& out) const
    {
        out << "const PlainLetters kPlainLetters[] = {\n";
        size_t count = 0;
        for (const auto& entry : chars_) {
            const uint32_t cp = entry.first;
            // Latin-1 characters need no entry: character_sent in text.cpp deals with them before
            // it looks here.
            if (cp < 0x100)
                continue;
            const auto letters = plain_letters(cp);
            if (!letters || letters->size() > 3)
                continue;
            out << "    {0x" << std::hex << cp << std::dec << ", \"";
            // Unsigned, so that the shifts below give octal digits for bytes from 0x80 too.
            for (unsigned char b : *letters) {
                if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?')
                    out << b;
                else
                    out << '\\' << static_cast<char>('0' + (b >> 6))
                        << static_cast<char>('0' + (b >> 3 & 7))
                        << static_cast<char>('0' + (b & 7));
            }
            out << "\"},\n";
            ++count;
        }
        out << "};\nconst size_t kPlainLetterCount = " << count << ";\n\n";
    }

    std::map<uint32_t, Character> chars_;
    std::set<uint32_t> excluded_;
    // Serves the letters that are found by name, such as those "WITH STROKE".
    std::map<std::string, uint32_t> by_name_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        fail("usage: make_unicode_tables UnicodeData.txt CompositionExclusions.txt OUTPUT.cpp");
    Tables tables(read_unicode_data(argv[1]), read_exclusions(argv[2]));
    // Written beside the output and moved over it, so that a failed run leaves no half table.
    const std::string partial = std::string(argv[3]) + ".partial";
    {
        // The inner block closes the stream before the rename, which Windows refuses for a file
        // still open.
        std::ofstream out(partial);
        tables.write(out);
        // Flushed before the check, so that a failure to write what was still buffered is seen
        // too.
        out.flush();
        if (!out)
            fail("cannot write " + partial);
    }
    if (std::rename(partial.c_str(), argv[3]) != 0)
        fail(std::string("cannot write ") + argv[3]);
    return 0;
}
