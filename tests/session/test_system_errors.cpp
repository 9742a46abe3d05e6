// A report exchange that the system refuses tells the user the system's own reason
// and code (strerror on Linux, FormatMessage on Windows), not only the transport's
// code. A plain file stands in for a device: it opens like one, and every HID request
// on it fails in the system, as requests on a device that went away do.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "HIDDevice.h"
#include "library_reset.h"
#include "tavrin.h"

namespace {

class SystemErrorText : public testing::Test {
protected:
    void SetUp() override
    {
        reset_library(nullptr);
        // A file of each test's own: ctest runs them side by side, and a file that another
        // test holds does not open.
        path_ = testing::TempDir() + "tavrin-not-a-device-" +
                testing::UnitTest::GetInstance()->current_test_info()->name();
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        HIDPlatformOps& ops = HIDSystemPlatform();
        const HIDHandle handle = ops.open_exclusive(path_);
        ASSERT_NE(handle, HID_INVALID_HANDLE) << ops.error_text(ops.last_error());
        // The session's own record, as if the transmitter had opened at this handle.
        HIDDevice* dev = tavrin_init();
        dev->DeviceHandle = handle;
        dev->DeviceOpened = 1;
    }
    void TearDown() override
    {
        end_library();
        std::remove(path_.c_str());
    }

    // What the session tells after a failed exchange of kind `what`.
    static std::string expected(const char* what)
    {
        HIDPlatformOps& ops = HIDSystemPlatform();
        const unsigned long code = ops.last_error();
        return std::string("USB ") + what + " failed: " + ops.error_text(code) + " (error " +
               std::to_string(code) + ")\n";
    }

    std::string path_;
};

TEST_F(SystemErrorText, ReadsAndWritesSayWhyTheSystemRefused)
{
    testing::internal::CaptureStdout();  // the transport's own lines of each attempt
    tavrin_info info{};
    EXPECT_EQ(tavrin_get_info(&info), -1);
    const std::string read_error = tavrin_get_err();
    EXPECT_EQ(read_error, expected("GetFeatureReport"));
    EXPECT_EQ(tavrin_set_frequency(99.5f), 0.0f);
    const std::string write_error = tavrin_get_err();
    EXPECT_EQ(write_error, expected("SetFeatureReport"));
    testing::internal::GetCapturedStdout();

    // The code is the system's, never the transport's 5, and the text is not empty.
    EXPECT_NE(HIDSystemPlatform().last_error(), 0u);
    EXPECT_EQ(read_error.find("failed: 5\n"), std::string::npos);
}

// Where no system call was made, the transport's code is all there is to tell.
TEST_F(SystemErrorText, WithoutAnOpenTransmitterTheTransportsCodeStays)
{
    tavrin_init()->DeviceOpened = 0;
    tavrin_info info{};
    EXPECT_EQ(tavrin_get_info(&info), -1);
    EXPECT_STREQ(tavrin_get_err(), "USB GetFeatureReport failed: 2\n");
    tavrin_init()->DeviceOpened = 1;
}

}  // namespace
