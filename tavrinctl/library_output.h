// The access library and the transport print their dumps and their lines about failed
// system calls with printf. A command-line tool keeps standard output for results, so
// while a library function runs, what it prints is caught and handed to the caller.
#ifndef TAVRIN_TAVRINCTL_LIBRARY_OUTPUT_H
#define TAVRIN_TAVRINCTL_LIBRARY_OUTPUT_H

#include <functional>
#include <string>

namespace tavrinctl {

// Runs fn with the C library's stdout caught and returns what was printed: in a memory
// stream on glibc (library_output_posix.cpp), in a temporary file on Windows
// (library_output_windows.cpp).
std::string printed_by(const std::function<void()>& fn);

}  // namespace tavrinctl

#endif
