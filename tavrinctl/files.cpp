// What the file helpers do the same on every system.
#include "files.h"

namespace tavrinctl {

std::string read_from_start(std::FILE* f)
{
    std::string text;
    std::rewind(f);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    return text;
}

}  // namespace tavrinctl
