// gnuplot as a child process on Windows: one command line quoted so that the program's
// C library splits it back into the same arguments, no console window, standard input
// from NUL, its messages into a temporary file, and its end awaited with a limit.
#include "plot.h"

#include <windows.h>

#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files.h"
#include "report.h"
#include "values.h"
#include "windows_support.h"

namespace tavrinctl {

namespace {

// A missing path makes the attribute call fail and counts as empty. Both halves of the size are
// tested because a file of exactly 4 GiB has a low half of 0.
bool non_empty_file(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
           !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0);
}

}  // namespace

// Blocks until gnuplot ends or the limit passes. An empty string means the picture was drawn;
// anything else is the message for the user.
std::string render_plot(const PlotFiles& files, unsigned limit_s)
{
    const std::vector<std::string> args =
        report_png_argv(files.gnuplot, files.script, files.data, files.png);
    std::string command_line;
    for (const std::string& a : args)
        command_line += (command_line.empty() ? "" : " ") + quote_windows_argument(a);

    std::FILE* messages = temporary_file();
    if (!messages)
        return "cannot run gnuplot: no temporary file for its messages: " +
               system_text(GetLastError());
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr);
    HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(messages)));
    // The child can write to the temporary file only through an inheritable handle. The flag is
    // taken back right after the start, so that processes started later do not inherit the file.
    SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION child{};
    // The program is named separately, so Windows does not have to work it out from the command
    // line. The TRUE is needed for the three standard handles to reach the child.
    const BOOL started = CreateProcessA(files.gnuplot.c_str(), &command_line[0], nullptr, nullptr,
                                        TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child);
    // Saved at once, since the clean-up calls below may replace the last error.
    const DWORD start_error = GetLastError();
    SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
    if (nul != INVALID_HANDLE_VALUE)
        CloseHandle(nul);
    if (!started) {
        std::fclose(messages);
        return "cannot run " + shown_argument(files.gnuplot) + ": " + system_text(start_error);
    }
    CloseHandle(child.hThread);
    // 0xFFFFFFFF means INFINITE, so the wait is capped one below it. A limit of 4294967 s still
    // multiplies to 4294967000 ms; 4294968 s would overflow and gets the cap.
    const DWORD limit_ms = limit_s > 0xFFFFFFFEu / 1000 ? 0xFFFFFFFEu : limit_s * 1000;
    if (WaitForSingleObject(child.hProcess, limit_ms) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 1);
        // TerminateProcess only requests the end, so this waits until the child is really gone
        // before its message file is closed.
        WaitForSingleObject(child.hProcess, INFINITE);
        CloseHandle(child.hProcess);
        std::fclose(messages);
        return "gnuplot did not draw " + shown_argument(files.png) + " within " +
               std::to_string(limit_s) + " s and was stopped";
    }
    // Starts as a failure, so that an exit code that cannot be read is not taken for success.
    DWORD exit_code = 1;
    GetExitCodeProcess(child.hProcess, &exit_code);
    CloseHandle(child.hProcess);
    std::string output = read_from_start(messages);
    std::fclose(messages);
    // Exit status 0 alone is not enough: the picture must also exist and hold something.
    if (exit_code == 0 && non_empty_file(files.png))
        return "";
    std::string problem = "gnuplot did not draw " + shown_argument(files.png);
    if (exit_code != 0)
        problem += " (exit status " + std::to_string(exit_code) + ")";
    if (!output.empty())
        problem += ":\n" + output;
    while (!problem.empty() && (problem.back() == '\n' || problem.back() == '\r'))
        problem.pop_back();
    return problem;
}

}  // namespace tavrinctl
