// A whole file written from a string, bytes as they are (the other way round: slurp.h).
#ifndef TAVRIN_TESTS_WRITE_FILE_H
#define TAVRIN_TESTS_WRITE_FILE_H

#include <fstream>
#include <string>

inline void write_file(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

#endif
