// Small helpers of tavrinctl's Windows files.
#ifndef TAVRIN_TAVRINCTL_WINDOWS_SUPPORT_H
#define TAVRIN_TAVRINCTL_WINDOWS_SUPPORT_H

#include <cstdio>
#include <string>

namespace tavrinctl {

// A temporary file in the user's temporary folder, open for reading and writing in
// binary mode, removed when closed; nullptr when none could be made. (The C library's
// tmpfile() makes its files in the root of the drive, where a user may not write.)
std::FILE* temporary_file();

// The system's text for a Windows error code, without its line end.
std::string system_text(unsigned long code);

}  // namespace tavrinctl

#endif
