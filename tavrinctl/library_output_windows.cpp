// The Windows C library's stdout cannot be assigned: its descriptor 1 is pointed at a
// temporary file while fn runs, then put back.
#include "library_output.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "files.h"
#include "windows_support.h"

namespace tavrinctl {

std::string printed_by(const std::function<void()>& fn)
{
    std::FILE* caught = temporary_file();
    std::fflush(stdout);
    const int saved = caught ? _dup(_fileno(stdout)) : -1;
    if (saved < 0 || _dup2(_fileno(caught), _fileno(stdout)) != 0) {
        if (saved >= 0)
            _close(saved);
        if (caught)
            std::fclose(caught);
        fn();
        return "";
    }
    fn();
    std::fflush(stdout);
    _dup2(saved, _fileno(stdout));
    _close(saved);
    const std::string text = read_from_start(caught);
    std::fclose(caught);
    // The file was written through stdout's text mode: line ends as the library wrote them.
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    return lines;
}

}  // namespace tavrinctl
