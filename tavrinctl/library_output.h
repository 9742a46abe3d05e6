// The access library and the transport print their dumps and their lines about failed
// system calls with printf. A command-line tool keeps standard output for results, so
// while a library function runs, what it prints is caught and handed to the caller.
#ifndef TAVRIN_TAVRINCTL_LIBRARY_OUTPUT_H
#define TAVRIN_TAVRINCTL_LIBRARY_OUTPUT_H

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavrinctl {

// Runs fn with the C library's stdout pointed at a memory stream (glibc lets a program
// assign stdout) and returns what was printed.
template <class Fn>
std::string printed_by(Fn&& fn)
{
    char* buf = nullptr;
    size_t size = 0;
    std::FILE* memory = open_memstream(&buf, &size);
    if (!memory) {
        fn();
        return "";
    }
    std::fflush(stdout);
    std::FILE* const saved = stdout;
    stdout = memory;
    fn();
    stdout = saved;
    std::fclose(memory);
    std::string text(buf, size);
    std::free(buf);
    return text;
}

}  // namespace tavrinctl

#endif
