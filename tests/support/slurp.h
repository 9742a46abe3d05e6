// A whole file as a string, bytes as they are.
#ifndef TAVRIN_TESTS_SLURP_H
#define TAVRIN_TESTS_SLURP_H

#include <fstream>
#include <sstream>
#include <string>

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

#endif
