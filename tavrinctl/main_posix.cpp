// tavrinctl: the Tavrin FM transmitter from a shell or a script.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "ctl.h"

namespace {

// A standard stream that the caller closed gets its number back, on a descriptor that
// fails in the same way (reading a write-only one, writing a read-only one): else the
// next file the program opens would take the number and become that stream.
void hold_closed_standard_streams()
{
    const struct {
        int fd;
        int flags;
    } streams[] = {{STDIN_FILENO, O_WRONLY}, {STDOUT_FILENO, O_RDONLY}, {STDERR_FILENO, O_RDONLY}};
    for (const auto& s : streams) {
        if (::fcntl(s.fd, F_GETFD) != -1)
            continue;
        const int fd = ::open("/dev/null", s.flags);
        if (fd >= 0 && fd != s.fd) {
            ::dup2(fd, s.fd);
            ::close(fd);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    hold_closed_standard_streams();
    // A reader that went away is a write error like any other, told and exit status 1,
    // rather than a death by SIGPIPE halfway through a command.
    ::signal(SIGPIPE, SIG_IGN);
    tavrinctl::Environment env;
    env.progress_on_terminal = ::isatty(STDERR_FILENO) == 1;
    env.input_error = [] { return std::ferror(stdin) != 0; };
    return tavrinctl::tavrinctl_main(argc, argv, std::cin, std::cout, std::cerr, env);
}
