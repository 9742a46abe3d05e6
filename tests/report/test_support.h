// Helpers of the report and power scan tests: a scratch directory that cleans up after
// itself, files written in one go, and child processes (the real gnuplot) whose exit
// status and output are collected.
#ifndef TAVRIN_TESTS_REPORT_TEST_SUPPORT_H
#define TAVRIN_TESTS_REPORT_TEST_SUPPORT_H

#include <fstream>
#include <string>

#include "child_process.h"
#include "scratch_dir.h"

inline void write_file(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

#endif
