// Finding the process that holds a file open: every process of /proc whose open files
// this user may read, each descriptor compared by what it points at.
#include "holder_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// More than any command line or control group needs to show who a process is.
constexpr size_t kMaxProcFile = 64 * 1024;

std::string read_proc_file(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buf[4096];
    ssize_t n;
    while (text.size() < kMaxProcFile && (n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

bool same_file(const HIDFileIdentity& id, const struct stat& st)
{
    if (id.device)
        return S_ISCHR(st.st_mode) && st.st_rdev == id.rdev;
    return !S_ISCHR(st.st_mode) && st.st_dev == id.dev && st.st_ino == id.ino;
}

// A process number from a name of /proc, 0 for the other entries.
long process_number(const char* name)
{
    char* end = nullptr;
    const long pid = std::strtol(name, &end, 10);
    return name[0] >= '1' && name[0] <= '9' && *end == '\0' ? pid : 0;
}

// stat() of a descriptor asks the file system of the file it points at, and one of a
// network or FUSE file system that no longer answers would hang the look: a device
// node is only sought among the descriptors that point into /dev.
bool worth_a_look(const std::string& fd, const HIDFileIdentity& id)
{
    if (!id.device)
        return true;
    char target[16];
    const ssize_t n = readlink(fd.c_str(), target, sizeof target);
    return n >= 5 && std::memcmp(target, "/dev/", 5) == 0;
}

enum class Holds { No, Open, Locked };

// Whether the process at `dir` (/proc/PID) has the file open, and locked with flock.
// Another user's process keeps its descriptors to itself: No.
Holds holds_file(const std::string& dir, const HIDFileIdentity& id)
{
    DIR* fds = opendir((dir + "/fd").c_str());
    if (fds == nullptr)
        return Holds::No;
    Holds holds = Holds::No;
    while (struct dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string fd = dir + "/fd/" + entry->d_name;
        struct stat st;
        if (!worth_a_look(fd, id) || stat(fd.c_str(), &st) != 0 || !same_file(id, st))
            continue;
        holds = Holds::Open;
        // fdinfo lists the locks on the open file: "lock:\t1: FLOCK  ADVISORY  WRITE ...".
        if (read_proc_file(dir + "/fdinfo/" + entry->d_name).find("FLOCK") != std::string::npos) {
            holds = Holds::Locked;
            break;
        }
    }
    closedir(fds);
    return holds;
}

HIDHolder describe_holder(const std::string& dir, long pid)
{
    HIDHolder holder;
    holder.pid = pid;
    std::string comm = read_proc_file(dir + "/comm");
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    holder.program = HIDProgramName(read_proc_file(dir + "/cmdline"), comm);
    HIDUnitOfCgroup(read_proc_file(dir + "/cgroup"), &holder.unit, &holder.system_unit);
    return holder;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    if (start < text.size())
        parts.push_back(text.substr(start));
    return parts;
}

// tavrinctl's command words are lower-case words joined by hyphens; option values
// (numbers, file names) and options are not.
bool command_word(const std::string& arg)
{
    if (arg.empty() || arg[0] < 'a' || arg[0] > 'z')
        return false;
    for (char c : arg)
        if ((c < 'a' || c > 'z') && c != '-')
            return false;
    return true;
}

bool ends_with(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

bool HIDIdentifyFile(const std::string& path, HIDFileIdentity* id)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    id->device = S_ISCHR(st.st_mode);
    id->rdev = st.st_rdev;
    id->dev = st.st_dev;
    id->ino = st.st_ino;
    return true;
}

HIDHolder HIDFindHolder(const HIDFileIdentity& id, const std::string& proc_root, long self,
                        long hint)
{
    if (hint > 0 && hint != self) {
        const std::string dir = proc_root + "/" + std::to_string(hint);
        if (holds_file(dir, id) == Holds::Locked)
            return describe_holder(dir, hint);
    }
    DIR* proc = opendir(proc_root.c_str());
    if (proc == nullptr)
        return {};
    long locked = 0, open = 0;  // the lowest of each
    while (struct dirent* entry = readdir(proc)) {
        const long pid = process_number(entry->d_name);
        if (pid == 0 || pid == self || (locked != 0 && pid > locked))
            continue;
        switch (holds_file(proc_root + "/" + entry->d_name, id)) {
        case Holds::Locked:
            locked = pid;
            break;
        case Holds::Open:
            if (open == 0 || pid < open)
                open = pid;
            break;
        case Holds::No:
            break;
        }
    }
    closedir(proc);
    const long pid = locked != 0 ? locked : open;
    if (pid == 0)
        return {};
    return describe_holder(proc_root + "/" + std::to_string(pid), pid);
}

std::string HIDProgramName(const std::string& cmdline, const std::string& comm)
{
    const std::vector<std::string> args = split(cmdline, '\0');
    if (args.empty())
        return comm;
    // A program that writes a title over its arguments ("sshd: user@pts/0") leaves a
    // first argument with blanks in it, which no program of ours has.
    const std::string name = args[0].substr(args[0].rfind('/') + 1);
    if (name.empty() || args[0].find(' ') != std::string::npos)
        return comm;
    if (name != "tavrinctl")
        return name;
    for (size_t i = 1; i < args.size(); ++i)
        if (command_word(args[i]))
            return name + " " + args[i];
    return name;
}

void HIDUnitOfCgroup(const std::string& cgroup, std::string* unit, bool* system_unit)
{
    unit->clear();
    *system_unit = false;
    // The unified hierarchy ("0::/path") where there is one, else systemd's own of the
    // older layout ("1:name=systemd:/path").
    std::string path;
    for (const std::string& line : split(cgroup, '\n')) {
        if (line.compare(0, 3, "0::") == 0) {
            path = line.substr(3);
            break;
        }
        const size_t named = line.find(":name=systemd:");
        if (named != std::string::npos)
            path = line.substr(named + std::strlen(":name=systemd:"));
    }
    // The innermost unit that holds processes, a service or a scope (a terminal's
    // programs, a login session); below it only the unit's own groups may follow.
    bool under_user_manager = false;
    std::string innermost;
    for (const std::string& part : split(path, '/')) {
        if (!ends_with(part, ".service") && !ends_with(part, ".scope"))
            continue;
        if (innermost.compare(0, 5, "user@") == 0)
            under_user_manager = true;
        innermost = part;
    }
    if (!ends_with(innermost, ".service"))
        return;
    *unit = innermost;
    *system_unit = !under_user_manager;
}
