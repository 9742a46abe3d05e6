// Which process holds a file open, from /proc: what HIDPlatformOps::holder answers on
// Linux. The file and the /proc tree are parameters, so that any file held by any
// process can stand in for a hidraw node.
#ifndef TAVRIN_HID_HOLDER_LINUX_H
#define TAVRIN_HID_HOLDER_LINUX_H

#include <sys/types.h>

#include <string>

#include "hid_platform.h"

// What an open file is: a device node by its device number, so that two nodes of one
// device are the same; any other file by its file system and inode.
struct HIDFileIdentity {
    bool device = false;
    dev_t rdev = 0;
    dev_t dev = 0;
    ino_t ino = 0;
};

// False when the path cannot be looked at.
bool HIDIdentifyFile(const std::string& path, HIDFileIdentity* id);

// The holder of file `id` among the processes under `proc_root` whose open files this
// user may see, never process `self`. A process whose open file carries a lock (flock)
// comes first, since the lock is what keeps others out; then the lowest process number.
// `hint` is a process to look at first (the holder found last time), 0 for none: when
// it still holds the file with a lock, the other processes are not looked at.
HIDHolder HIDFindHolder(const HIDFileIdentity& id, const std::string& proc_root, long self,
                        long hint = 0);

// A program's name from its /proc/PID/cmdline (the arguments, each ended by a NUL) and
// comm: the file name of the program; for tavrinctl also its command word, as in
// "tavrinctl follow-title". comm when the arguments are gone or rewritten as a title.
std::string HIDProgramName(const std::string& cmdline, const std::string& comm);

// The service unit that a process runs in, from its /proc/PID/cgroup: the innermost
// ".service" of its control group, and whether it belongs to the system's service
// manager rather than a user's (user@UID.service). Empty when it is in none.
void HIDUnitOfCgroup(const std::string& cgroup, std::string* unit, bool* system_unit);

#endif
