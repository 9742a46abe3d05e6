// The lines of a text without their line ends: LF, and CR LF on Windows, where text
// files end their lines so.
#ifndef TAVRIN_TESTS_TEXT_LINES_H
#define TAVRIN_TESTS_TEXT_LINES_H

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
#ifdef _WIN32
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
#endif
        lines.push_back(line);
    }
    return lines;
}

#endif
