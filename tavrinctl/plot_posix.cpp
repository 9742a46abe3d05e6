// gnuplot as a child process with an argument list. Its messages go to a temporary
// file rather than a pipe, and its end is awaited by its process id: a helper that
// gnuplot leaves running in the background, with the output still open, cannot hold
// tavrinctl.
#include "plot.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "files.h"
#include "report.h"
#include "values.h"

extern char** environ;

namespace tavrinctl {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

bool non_empty_file(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Waits for the child to end, at most `limit_s` seconds. false when it did not.
bool wait_for(pid_t pid, unsigned limit_s, int* status)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    for (;;) {
        const pid_t ended = ::waitpid(pid, status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace

std::string render_plot(const PlotFiles& files, unsigned limit_s)
{
    const std::vector<std::string> args =
        report_png_argv(files.gnuplot, files.script, files.data, files.png);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::FILE* messages = std::tmpfile();
    if (!messages)
        return std::string("cannot run gnuplot: ") + std::strerror(errno);
    const int messages_fd = ::fileno(messages);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messages_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, messages_fd, 2);
    if (messages_fd > 2)
        posix_spawn_file_actions_addclose(&actions, messages_fd);
    // tavrinctl ignores SIGPIPE, and an ignored signal would stay ignored in gnuplot.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, files.gnuplot.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fclose(messages);
        return "cannot run " + shown_argument(files.gnuplot) + ": " + std::strerror(spawned);
    }
    int status = 0;
    if (!wait_for(pid, limit_s, &status)) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::fclose(messages);
        return "gnuplot did not draw " + shown_argument(files.png) + " within " +
               std::to_string(limit_s) + " s and was stopped";
    }
    const std::string output = read_from_start(messages);
    std::fclose(messages);
    const bool exited_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (exited_ok && non_empty_file(files.png))
        return "";
    std::string problem = "gnuplot did not draw " + shown_argument(files.png);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        problem += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    else if (WIFSIGNALED(status))
        problem += " (ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    if (!output.empty())
        problem += ":\n" + output;
    while (!problem.empty() && problem.back() == '\n')
        problem.pop_back();
    return problem;
}

}  // namespace tavrinctl
