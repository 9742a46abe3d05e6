// The file checks of tavrinctl's scan: whether its files can be written before a scan
// of minutes, and whether two names lead to one file. Each system answers in its own
// file (files_posix.cpp, files_windows.cpp). Also the reading back of a temporary file
// that gnuplot or the library wrote into, the same on every system (files.cpp).
#ifndef TAVRIN_TAVRINCTL_FILES_H
#define TAVRIN_TAVRINCTL_FILES_H

#include <cstdio>
#include <string>

namespace tavrinctl {

bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);

// Whether two paths lead to one file, also when spelt differently (./x, a/../x, links);
// for files that do not exist yet, the same name in the same directory, also (on POSIX
// systems) as the target of a symbolic link that dangles until the file is written.
bool same_file(const std::string& a, const std::string& b);

// Why a file cannot be written at `path`, or "" when it can. A file that does not exist
// yet is created and removed again, so that a name too long for the file system, a
// missing directory or a directory without the right to create shows before a scan
// rather than after it. A regular file that is `replaced` whole by one written beside
// it needs the right to create in its directory as well. On Linux, the kernel's files
// (/proc, /sys) are refused.
std::string why_not_writable(const std::string& path, bool replaced);

// All that the open file `f` holds, read from its start.
std::string read_from_start(std::FILE* f);

// The environment variable `name` when it is an absolute path, else "".
std::string absolute_path_from_env(const char* name);
// The directory that systemd gives a unit in `name` (STATE_DIRECTORY, RUNTIME_DIRECTORY):
// the first of those it lists, separated by colons, one per entry of the unit; "" when
// it gives none.
std::string unit_directory(const char* name);

}  // namespace tavrinctl

#endif
