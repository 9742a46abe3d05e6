// The power scan's data file on Windows: written new, or put in the old file's place
// whole; a read-only file and a missing folder are refused with the reason.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_dir.h"
#include "slurp.h"
#include "tavrin.h"
#include "tavrin_pwr_internal.h"

namespace {

// Three channels, the middle one the quietest.
tavrin_pwr_scan three_channels()
{
    // The record starts without values; clearing it defines the channels beyond the three filled
    // in below.
    tavrin_pwr_scan scan;
    tavrin_pwr_clear(&scan);
    scan.count = 3;
    const uint8_t levels[] = {40, 10, 30};
    for (int i = 0; i < 3; ++i)
        scan.level[i] = scan.smooth[i] = levels[i];
    scan.best = 1;
    return scan;
}

// One line a channel from 87.50 in steps of 0.10, with the level and the smoothed level. The best
// channel, index 1, has a further 1 at its end.
const char kLines[] = "87.50 40 40\r\n87.60 10 10 1\r\n87.70 30 30\r\n";

class PwrFileWindows : public testing::Test {
protected:
    // Empties the error text, so that a message found later comes from the test itself.
    void SetUp() override { tavrin_set_err("%s", ""); }
    ScratchDir scratch;
    const tavrin_pwr_scan scan = three_channels();
};

TEST_F(PwrFileWindows, ANewFileGetsTheLinesAndNothingIsLeftBeside)
{
    const std::string path = scratch.path() + "\\scan.dat";
    EXPECT_EQ(tavrin_pwr_write_file(&scan, path.c_str()), 0) << tavrin_get_err();
    EXPECT_EQ(slurp(path), kLines);
    // A single entry is the data file; a temporary file left beside it would make two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()),
                            std::filesystem::directory_iterator()), 1);
}

TEST_F(PwrFileWindows, AnOldFileIsReplacedWhole)
{
    const std::string path = scratch.path() + "\\scan.dat";
    // The unnamed stream closes at the end of this statement, so the file is complete and not held
    // open. Its 10000 bytes far exceed the 41 of the new text, so a tail left over would show.
    std::ofstream(path) << std::string(10000, 'x');
    EXPECT_EQ(tavrin_pwr_write_file(&scan, path.c_str()), 0) << tavrin_get_err();
    EXPECT_EQ(slurp(path), kLines);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()),
                            std::filesystem::directory_iterator()), 1);
}

TEST_F(PwrFileWindows, AReadOnlyFileIsLeftAloneAndTheReasonSaid)
{
    const std::string path = scratch.path() + "\\scan.dat";
    // Binary mode keeps the line end a single byte, for the comparison below.
    std::ofstream(path, std::ios::binary) << "old\n";
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(tavrin_pwr_write_file(&scan, path.c_str()), -1);
    // Made writable again at once, since Windows does not delete a read-only file and the scratch
    // folder has to go.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_STREQ(tavrin_get_err(), "Cannot create Power Scan plot file: Permission denied\n");
    EXPECT_EQ(slurp(path), "old\n");
}

TEST_F(PwrFileWindows, AMissingFolderIsRefusedWithTheReason)
{
    const std::string path = scratch.path() + "\\no such\\scan.dat";
    EXPECT_EQ(tavrin_pwr_write_file(&scan, path.c_str()), -1);
    EXPECT_STREQ(tavrin_get_err(), "Cannot create Power Scan plot file: No such file or directory\n");
}

}  // namespace
