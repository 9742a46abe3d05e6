// Child processes for tests: started with an argument list (no shell), standard input
// from /dev/null unless told otherwise, both outputs into files in a scratch directory
// so that a chatty child cannot block on a full pipe; their exit status and output.
#ifndef TAVRIN_TESTS_CHILD_PROCESS_H
#define TAVRIN_TESTS_CHILD_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "slurp.h"

extern char** environ;

// Where the child's standard streams lead, when not to the defaults.
struct ChildStreams {
    std::string in = "/dev/null";  // empty: closed
    std::string out;               // empty: a file in the scratch directory
    bool out_closed = false;
    int out_fd = -1;  // when not -1: this descriptor of the caller's (a pipe's end)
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
    if (streams.out_fd != -1)
        posix_spawn_file_actions_adddup2(&actions, streams.out_fd, 1);
    else if (streams.out_closed)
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

// Waits up to `seconds` for `text` to appear in the file at `path` (a child's output).
inline bool wait_for_text(const std::string& path, const std::string& text, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (slurp(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Waits up to `seconds` for the child to end: its exit status, 128 + the signal that
// ended it, or -1 when it had to be killed.
inline int wait_exit(pid_t pid, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

#endif
