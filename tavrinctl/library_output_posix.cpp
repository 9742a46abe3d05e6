// glibc lets a program assign stdout: it points at a memory stream while fn runs.
#include "library_output.h"

#include <cstdio>
#include <cstdlib>

namespace tavrinctl {

std::string printed_by(const std::function<void()>& fn)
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
