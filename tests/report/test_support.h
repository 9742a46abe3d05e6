// Helpers of the report and power scan tests: a scratch directory that cleans up after
// itself, and child processes started with an argument list (no shell), stdin from
// /dev/null, whose exit status and output are collected. Used to drive the real gnuplot.
#ifndef TAVRIN_TESTS_REPORT_TEST_SUPPORT_H
#define TAVRIN_TESTS_REPORT_TEST_SUPPORT_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "scratch_dir.h"

extern char** environ;


inline void write_file(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

struct ChildResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ChildHandle {
    pid_t pid = -1;  // -1 when it could not be started
    std::string out_path;
    std::string err_path;
};

// Starts the child without waiting for it. The streams go through files in
// `scratch_dir`, so a chatty child cannot block on a full pipe.
inline ChildHandle spawn_child(const std::vector<std::string>& argv, const std::string& scratch_dir)
{
    ChildHandle child;
    child.out_path = scratch_dir + "/child.out";
    child.err_path = scratch_dir + "/child.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, child.out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, child.err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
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

inline ChildResult run_child(const std::vector<std::string>& argv, const std::string& scratch_dir)
{
    const ChildHandle child = spawn_child(argv, scratch_dir);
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
