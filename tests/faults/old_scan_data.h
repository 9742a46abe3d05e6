// The power scan's data file in the fault tests: an old one is written before each run,
// and a fault may leave it as it was or replace it whole, never in part.
#ifndef TAVRIN_TESTS_FAULTS_OLD_SCAN_DATA_H
#define TAVRIN_TESTS_FAULTS_OLD_SCAN_DATA_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

constexpr char kOldData[] = "87.50 1 1\n";

// `text` is the old data file or a whole new one, a line for each of the 206 channels.
inline void ExpectOldOrWholeData(const std::string& text)
{
    const auto lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_TRUE(text == kOldData || lines == 206) << lines << " lines";
}

#endif
