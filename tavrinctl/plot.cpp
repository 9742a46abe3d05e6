// gnuplot as a child process with an argument list; its messages are collected through
// a pipe so that a failure can be told to the user.
#include "plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report.h"

// Draws the data file into a PNG by running gnuplot directly, without a shell, and turns the
// outcome into one string: empty for success, otherwise a message for the user. The settings go in
// as gnuplot commands ahead of the script; both output streams come back through one pipe, which
// is read to its end before the child is reaped.
extern char** environ;

namespace tavrinctl {

namespace {

std::string read_all(int fd)
{
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // An interrupted read is retried; any other error ends the loop like end of file, keeping
        // the text so far.
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    return text;
}

bool non_empty_file(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

std::vector<std::string> plot_arguments(const PlotFiles& files)
{
    // pngcairo draws better; the plain png terminal stands in where gnuplot lacks cairo.
    const std::string commands =
        "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) "
        "{ set terminal pngcairo size 1000,600 } else { set terminal png size 1000,600 }; "
        "set output " + report_gnuplot_quote(files.png) + "; "
        "dat=" + report_gnuplot_quote(files.data);
    // gnuplot works through its arguments in order, so terminal, output and `dat` are set before
    // the script starts.
    return {files.gnuplot, "-e", commands, files.script};
}

std::string render_plot(const PlotFiles& files)
{
    const std::vector<std::string> args = plot_arguments(files);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::string("cannot run gnuplot: ") + std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    pid_t pid = -1;
    // The error number is the return value, not errno, and PATH is not searched for the program.
    const int spawned = ::posix_spawn(&pid, files.gnuplot.c_str(), &actions, nullptr,
                                      argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        return "cannot run " + files.gnuplot + ": " + std::strerror(spawned);
    }
    // Reading comes before waitpid, as gnuplot would block on a full pipe and never exit. End of
    // file needs every write end closed, the parent's copy included.
    const std::string messages = read_all(pipe_fds[0]);
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool exited_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Exit status 0 alone is not success: the PNG must also be a regular file with something in
    // it.
    if (exited_ok && non_empty_file(files.png))
        return "";
    std::string problem = "gnuplot did not draw " + files.png;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        problem += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    else if (WIFSIGNALED(status))
        problem += " (ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    if (!messages.empty())
        problem += ":\n" + messages;
    while (!problem.empty() && problem.back() == '\n')
        problem.pop_back();
    return problem;
}

}  // namespace tavrinctl
