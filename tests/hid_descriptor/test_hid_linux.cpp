// The Linux hidraw operations, as far as they can be exercised without a HID device:
// the nodes this machine lists, the exclusive open (flock treats a regular file like
// a hidraw node), error codes and texts, requests refused by a file that is not a
// hidraw node, and the poll-bounded transfers and the flush on a pipe. Requests that
// a HID device answers are tested in the kernel tests.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hid_platform.h"

namespace {

// The hidraw nodes that sysfs shows, ordered by device number.
std::vector<std::string> sysfs_hidraw_nodes() {
    // Each entry pairs the major and minor numbers with the node's path, so the plain comparison
    // of pairs orders by major, then minor, and by path only for equal numbers. Compared as
    // numbers, minor 2 comes before minor 10, where a sort by name would put hidraw10 ahead of
    // hidraw2.
    std::vector<std::pair<std::pair<unsigned, unsigned>, std::string>> found;
    DIR* dir = opendir("/sys/class/hidraw");
    // A machine without the hidraw class gives an empty list, and the listing test then expects an
    // empty answer from the platform too.
    if (dir == nullptr)
        return {};
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned major = 0, minor = 0;
        FILE* dev = fopen(("/sys/class/hidraw/" + name + "/dev").c_str(), "r");
        // A device may be unplugged between readdir and fopen; such a node is left out, as is one
        // whose numbers do not both parse.
        if (dev == nullptr)
            continue;
        if (fscanf(dev, "%u:%u", &major, &minor) == 2)
            found.push_back({{major, minor}, "/dev/" + name});
        fclose(dev);
    }
    closedir(dir);
    // readdir promises no order, so the sort is what makes the result comparable.
    std::sort(found.begin(), found.end());
    std::vector<std::string> nodes;
    for (auto& f : found)
        nodes.push_back(f.second);
    return nodes;
}

class LinuxHidrawTest : public testing::Test {
protected:
    void SetUp() override {
        // mkstemp overwrites the six X in place, so path_ holds the real file name only after that
        // call.
        path_ = testing::TempDir() + "tavrin-hidraw-XXXXXX";
        const int fd = mkstemp(&path_[0]);
        ASSERT_GE(fd, 0) << strerror(errno);
        // The file stays, empty and unlocked, so the first open_exclusive of a test meets no other
        // holder.
        close(fd);
    }
    // Removing a file needs rights on its directory, not on the file, so this also works after a
    // test has set the mode to 0.
    void TearDown() override { unlink(path_.c_str()); }

    HIDPlatformOps& ops_ = HIDLinuxPlatform();
    std::string path_;  // a regular file that the test may lock
};

TEST_F(LinuxHidrawTest, ListsTheHidrawNodesOfThisMachineByDeviceNumber) {
    // Paths, count and order must all agree. Two empty lists are equal, so the test also passes
    // where no HID device is attached.
    EXPECT_EQ(ops_.list_interfaces(), sysfs_hidraw_nodes());
}

TEST_F(LinuxHidrawTest, OpenOfAMissingPathFailsWithEnoent) {
    EXPECT_EQ(ops_.open_exclusive(path_ + ".missing"), HID_INVALID_HANDLE);
    EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(ENOENT));
    EXPECT_EQ(ops_.error_text(ops_.last_error()), std::string(strerror(ENOENT)));
}

// Only a node below a HID device has an identity; asking never changes the last error.
// Nodes that do have one are identified in the kernel tests.
TEST_F(LinuxHidrawTest, IdentifyKnowsNothingOfWhatIsNotAHidNode) {
    const std::string not_hid[] = {path_, path_ + ".missing", "/dev/null"};
    // Plants ENOENT as a known last error; the loop checks after each identify that it is still
    // there.
    EXPECT_EQ(ops_.open_exclusive(path_ + ".missing"), HID_INVALID_HANDLE);
    for (const std::string& path : not_hid) {
        SCOPED_TRACE(path);
        // Start values other than zero show up an identify that clears or half fills its outputs
        // before it refuses.
        uint16_t vid = 0x1111, pid = 0x2222;
        EXPECT_FALSE(ops_.identify(path, &vid, &pid));
        EXPECT_EQ(vid, 0x1111);
        EXPECT_EQ(pid, 0x2222);
        EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(ENOENT));
    }
}

TEST_F(LinuxHidrawTest, OpenIsExclusiveUntilTheHolderCloses) {
    const HIDHandle first = ops_.open_exclusive(path_);
    ASSERT_NE(first, HID_INVALID_HANDLE) << ops_.error_text(ops_.last_error());
    // An flock lock belongs to the open file description, not to the process, so a second open
    // conflicts even within this test. EWOULDBLOCK is the answer of a lock attempt that does not
    // wait.
    EXPECT_EQ(ops_.open_exclusive(path_), HID_INVALID_HANDLE);
    EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(EWOULDBLOCK));
    ops_.close(first);
    const HIDHandle again = ops_.open_exclusive(path_);
    EXPECT_NE(again, HID_INVALID_HANDLE) << ops_.error_text(ops_.last_error());
    ops_.close(again);
}

TEST_F(LinuxHidrawTest, OpenOfAForeignHolderFails) {
    // Opened and locked without the platform operations, so the refusal is shown to hold against
    // any program that uses flock on the file.
    const int other = open(path_.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(ops_.open_exclusive(path_), HID_INVALID_HANDLE);
    EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(EWOULDBLOCK));
    close(other);
}

TEST_F(LinuxHidrawTest, OpenWithoutRightsFailsWithEacces) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may open any file";
    // Mode 0 takes the rights from the owner as well. The kernel checks the mode at open, so the
    // change counts for the next call.
    ASSERT_EQ(chmod(path_.c_str(), 0), 0);
    EXPECT_EQ(ops_.open_exclusive(path_), HID_INVALID_HANDLE);
    EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(EACCES));
}

// The transport takes handle 0 for invalid; with standard input closed the next
// descriptor would be 0.
TEST_F(LinuxHidrawTest, HandlesStayAboveTheStandardStreams) {
    // Kept so that standard input can be put back. dup gives -1 when it was already closed, and
    // then there is nothing to restore.
    const int saved_stdin = dup(STDIN_FILENO);
    close(STDIN_FILENO);
    const HIDHandle handle = ops_.open_exclusive(path_);
    // Must be read before dup2 below fills descriptor 0 again. -1 means that open_exclusive left
    // nothing there.
    const int stdin_flags = fcntl(STDIN_FILENO, F_GETFD);
    // Restored before the assertions: a failing ASSERT leaves the test at once, and later tests
    // would run without standard input.
    if (saved_stdin >= 0) {
        dup2(saved_stdin, STDIN_FILENO);
        close(saved_stdin);
    }
    ASSERT_NE(handle, HID_INVALID_HANDLE) << ops_.error_text(ops_.last_error());
    EXPECT_GT(handle, STDERR_FILENO);
    EXPECT_EQ(stdin_flags, -1) << "descriptor 0 was left open";
    // Close-on-exec keeps a child program from inheriting the descriptor, and with it the lock,
    // which would outlive the close here.
    EXPECT_EQ(fcntl(static_cast<int>(handle), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ops_.close(handle);
}

TEST_F(LinuxHidrawTest, RequestsToAFileThatIsNotHidrawFailWithEnotty) {
    const HIDHandle handle = ops_.open_exclusive(path_);
    ASSERT_NE(handle, HID_INVALID_HANDLE);
    unsigned char report[3] = {1, 0x27, 0x10};
    uint16_t vid = 0, pid = 0;
    HIDCaps caps{};
    uint16_t serial[256];
    // The calls are wrapped so that the loop can run each one between clearing errno and checking
    // the code. They capture the handle and buffers by reference, so those must outlive the loop.
    const std::pair<const char*, std::function<bool()>> requests[] = {
        {"get_attributes", [&] { return ops_.get_attributes(handle, &vid, &pid); }},
        {"get_caps", [&] { return ops_.get_caps(handle, &caps); }},
        {"set_feature", [&] { return ops_.set_feature(handle, report, sizeof report); }},
        {"get_feature", [&] { return ops_.get_feature(handle, report, sizeof report); }},
        {"set_output_report",
         [&] { return ops_.set_output_report(handle, report, sizeof report); }},
        {"get_input_report", [&] { return ops_.get_input_report(handle, report, sizeof report); }},
        {"get_serial", [&] { return ops_.get_serial(handle, serial, 256); }},
    };
    for (const auto& r : requests) {
        // All requests fail with the same code, so a stale ENOTTY in errno must not stand in for
        // that of this request.
        errno = 0;
        EXPECT_FALSE(r.second()) << r.first;
        EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(ENOTTY)) << r.first;
    }
    ops_.close(handle);
}

TEST_F(LinuxHidrawTest, LastErrorIsThatOfTheLatestFailure) {
    const HIDHandle handle = ops_.open_exclusive(path_);
    ASSERT_NE(handle, HID_INVALID_HANDLE);
    uint16_t vid, pid;
    EXPECT_FALSE(ops_.get_attributes(handle, &vid, &pid));
    EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(ENOTTY));
    ops_.close(handle);
    // The same request on the same number, now closed, fails for another reason. The code must
    // move from ENOTTY to EBADF, so keeping the first failure would not do.
    EXPECT_FALSE(ops_.get_attributes(handle, &vid, &pid));
    EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(EBADF));
}

TEST_F(LinuxHidrawTest, ReportLengthsThatDoNotFitTheRequestAreRefused) {
    const HIDHandle handle = ops_.open_exclusive(path_);
    ASSERT_NE(handle, HID_INVALID_HANDLE);
    // The size field of an ioctl number has 14 bits on common architectures, which makes 16383 the
    // largest length; this is one more.
    std::vector<unsigned char> big(16384, 0);
    EXPECT_FALSE(ops_.set_feature(handle, big.data(), big.size()));
    // A request that reached this regular file would give ENOTTY, so EINVAL shows that the length
    // is checked first.
    EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(EINVAL));
    EXPECT_FALSE(ops_.get_feature(handle, big.data(), 0));
    EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(EINVAL));
    ops_.close(handle);
}

TEST_F(LinuxHidrawTest, PhysicalDescriptorIsNotAvailable) {
    unsigned char buf[128];
    // No handle is opened here; 3 is just a number, and the expected answer does not depend on it.
    EXPECT_FALSE(ops_.get_physical_descriptor(3, buf, sizeof buf));
    EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(ENOTSUP));
    EXPECT_EQ(ops_.error_text(ENOTSUP), std::string(strerror(ENOTSUP)));
}

TEST_F(LinuxHidrawTest, SerialNeedsRoomForTheTerminator) {
    uint16_t unit;
    // The capacity counts 16-bit units, not bytes. The pointer is valid, so the zero capacity
    // alone is the reason for the refusal.
    EXPECT_FALSE(ops_.get_serial(3, &unit, 0));
    EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(EINVAL));
}

TEST_F(LinuxHidrawTest, FixedAnswers) {
    unsigned long buffers = 0;
    EXPECT_TRUE(ops_.get_num_input_buffers(3, &buffers));
    EXPECT_EQ(buffers, 64u);
    EXPECT_EQ(ops_.default_max_report_request(), 0);
}

// --- Interrupt transfers, on a pipe: poll and read/write behave as on a hidraw node ---

class PipeTransferTest : public LinuxHidrawTest {
protected:
    void SetUp() override {
        LinuxHidrawTest::SetUp();
        int fds[2];
        // The non-blocking mode lets a test fill the pipe until write gives EAGAIN instead of
        // hanging.
        ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        in_ = fds[0];
        out_ = fds[1];
    }
    void TearDown() override {
        close(in_);
        close(out_);
        LinuxHidrawTest::TearDown();
    }
    HIDHandle in_ = HID_INVALID_HANDLE, out_ = HID_INVALID_HANDLE;
};

TEST_F(PipeTransferTest, ReadWaitsForItsTimeoutWhenNothingArrives) {
    unsigned char buf[8];
    size_t got = 99;
    EXPECT_EQ(ops_.read_interrupt(in_, buf, sizeof buf, 20, &got), HIDTransfer::Timeout);
    // A timeout leaves the count alone, so callers may read it only after Done. The write end
    // stays open, so the pipe is merely empty, not hung up.
    EXPECT_EQ(got, 99u);
    EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(ETIMEDOUT));
}

TEST_F(PipeTransferTest, WrittenReportIsRead) {
    const unsigned char report[4] = {2, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(ops_.write_interrupt(out_, report, sizeof report, 100), HIDTransfer::Done);
    unsigned char buf[64] = {};
    size_t got = 0;
    // The four bytes are already queued, so even an unlimited wait returns at once, in a single
    // thread.
    EXPECT_EQ(ops_.read_interrupt(in_, buf, sizeof buf, HID_INFINITE, &got), HIDTransfer::Done);
    ASSERT_EQ(got, sizeof report);
    EXPECT_EQ(std::memcmp(buf, report, sizeof report), 0);
}

TEST_F(PipeTransferTest, WriteWaitsForItsTimeoutWhenTheQueueIsFull) {
    const unsigned char chunk[512] = {};
    // Pipe writes of 512 bytes are all or nothing, so when the loop ends there is no room for one
    // more chunk, and the transfer below cannot succeed in part.
    while (write(static_cast<int>(out_), chunk, sizeof chunk) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    EXPECT_EQ(ops_.write_interrupt(out_, chunk, sizeof chunk, 20), HIDTransfer::Timeout);
}

TEST_F(PipeTransferTest, FlushDiscardsWhatIsQueued) {
    const unsigned char report[10] = {1};
    // Queues 30 bytes. A pipe joins them into one stream, while a hidraw node keeps reports apart,
    // so the flush has to go on until nothing is left.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(write(static_cast<int>(out_), report, sizeof report), 10);
    EXPECT_TRUE(ops_.flush_queue(in_));
    unsigned char buf[16];
    size_t got;
    // A single byte left behind would make this Done instead of Timeout.
    EXPECT_EQ(ops_.read_interrupt(in_, buf, sizeof buf, 20, &got), HIDTransfer::Timeout);
    EXPECT_TRUE(ops_.flush_queue(in_)) << "an empty queue flushes too";
}

TEST_F(PipeTransferTest, TransfersOnInvalidHandlesFailAtOnce) {
    unsigned char buf[4] = {};
    size_t got;
    // Beyond every descriptor; where a handle is wider than an int, also beyond an int,
    // with low bits that a careless cast would turn into descriptor 0.
    const HIDHandle bad[] = {HID_INVALID_HANDLE, INTPTR_MAX / 2 + 1};
    for (HIDHandle h : bad) {
        // poll ignores a negative descriptor, so an unlimited wait on one would never end; the
        // handle must be refused before any waiting.
        EXPECT_EQ(ops_.read_interrupt(h, buf, sizeof buf, HID_INFINITE, &got),
                  HIDTransfer::Failed);
        EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(EBADF));
        EXPECT_EQ(ops_.write_interrupt(h, buf, sizeof buf, HID_INFINITE), HIDTransfer::Failed);
        EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(EBADF));
    }
    // A number that was valid a moment ago, while in_ stays open for TearDown. poll does not fail
    // for a closed descriptor but flags it with POLLNVAL, which has to be turned into EBADF.
    const int closed = dup(static_cast<int>(in_));
    close(closed);
    EXPECT_EQ(ops_.read_interrupt(closed, buf, sizeof buf, HID_INFINITE, &got),
              HIDTransfer::Failed);
    EXPECT_EQ(ops_.last_error(), static_cast<unsigned long>(EBADF));
}

}  // namespace
