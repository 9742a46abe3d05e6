// What the file helpers do the same on every system.
#include "files.h"

#include <cstdlib>

namespace tavrinctl {

std::string absolute_path_from_env(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}

std::string unit_directory(const char* name)
{
    const std::string all = absolute_path_from_env(name);
    return all.substr(0, all.find(':'));
}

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
