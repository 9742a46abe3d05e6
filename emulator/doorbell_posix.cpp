// The doorbell as a pipe holding at most one byte.
#include <fcntl.h>
#include <unistd.h>

#include "doorbell.h"

namespace tavrin_emu {

Doorbell::Doorbell()
{
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        read_fd_ = fds[0];
        write_fd_ = fds[1];
    }
}

Doorbell::~Doorbell()
{
    if (read_fd_ >= 0) {
        ::close(read_fd_);
        ::close(write_fd_);
    }
}

void Doorbell::ring()
{
    if (rung_)
        return;
    rung_ = true;
    const char byte = 1;
    if (write_fd_ >= 0 && ::write(write_fd_, &byte, 1) != 1)
        return;  // the pipe is full: it rings already
}

bool Doorbell::take()
{
    if (!rung_)
        return false;
    rung_ = false;
    char byte;
    while (read_fd_ >= 0 && ::read(read_fd_, &byte, 1) == 1) {
    }
    return true;
}

}  // namespace tavrin_emu
