// Child processes for tests: started with an argument list (no shell), standard input
// from /dev/null unless told otherwise, both outputs into files in a scratch directory
// so that a chatty child cannot block on a full pipe; their exit status and output.
#ifndef TAVRIN_TESTS_CHILD_PROCESS_H
#define TAVRIN_TESTS_CHILD_PROCESS_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "slurp.h"

extern char** environ;

// Where the child's standard streams lead, when not to the defaults.
struct ChildStreams {
    std::string in = "/dev/null";  // empty: closed
    std::string out;               // empty: a file in the scratch directory
    bool out_closed = false;
};

struct ChildResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

struct ChildHandle {
    pid_t pid = -1;  // -1 when it could not be started
    std::string out_path;
    std::string err_path;
};

// Starts the child without waiting for it.
inline ChildHandle spawn_child(const std::vector<std::string>& argv, const std::string& scratch_dir,
                               const ChildStreams& streams = {})
{
    ChildHandle child;
    child.out_path = scratch_dir + "/child.out";
    child.err_path = scratch_dir + "/child.err";
    const int create = O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.in.empty())
        posix_spawn_file_actions_addclose(&actions, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
    if (streams.out_closed)
        posix_spawn_file_actions_addclose(&actions, 1);
    else if (!streams.out.empty())
        posix_spawn_file_actions_addopen(&actions, 1, streams.out.c_str(), O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 1, child.out_path.c_str(), create, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, child.err_path.c_str(), create, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
        child.pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

inline ChildResult run_child(const std::vector<std::string>& argv, const std::string& scratch_dir,
                             const ChildStreams& streams = {})
{
    const ChildHandle child = spawn_child(argv, scratch_dir, streams);
    ChildResult result;
    if (child.pid < 0) {
        result.err = "spawn failed";
        return result;
    }
    int status = 0;
    waitpid(child.pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(child.out_path);
    result.err = slurp(child.err_path);
    return result;
}

#endif
