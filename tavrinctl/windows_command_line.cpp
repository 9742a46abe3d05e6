// The command line of a Windows program, built from an argument list. Plain logic, so
// it is built and tested everywhere.
#include "plot.h"

namespace tavrinctl {

// Windows hands a program one command line, which its C library splits: an argument
// is quoted, a quote inside is escaped with a backslash, and backslashes are doubled
// only where a quote follows them.
std::string quote_windows_argument(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
        return arg;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            quoted.append(2 * backslashes + 1, '\\');
        else
            quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

}  // namespace tavrinctl
