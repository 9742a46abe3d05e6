// tavrinctl's commands as one table: each row says how many arguments its command
// takes, what it needs of the transmitter, which function runs it and what its help
// says. The dispatch, the argument counts and the help all read the row.
#ifndef TAVRIN_TAVRINCTL_COMMANDS_H
#define TAVRIN_TAVRINCTL_COMMANDS_H

#include <cstddef>
#include <string>
#include <vector>

#include "tavrin.h"

namespace tavrinctl {

struct CommandLine;
class Session;

// What a command needs of the transmitter before it changes anything.
struct Need {
    enum Kind { kNothing, kSession, kFirmware };
    Kind kind;
    tavrin_firmware minimum;  // kFirmware: the first firmware that has `feature`
    const char* feature;      // kFirmware: what older firmware lacks, as its message says

    // No session: the command opens no transmitter.
    static constexpr Need nothing() { return {kNothing, {0, 0}, nullptr}; }
    // An open session and the firmware's versions read.
    static constexpr Need session() { return {kSession, {0, 0}, nullptr}; }
    static constexpr Need firmware(tavrin_firmware minimum, const char* feature)
    {
        return {kFirmware, minimum, feature};
    }
};

// A command without an upper limit on its arguments.
constexpr size_t kAnyCount = static_cast<size_t>(-1);

struct Command {
    const char* name;
    size_t min_args;
    size_t max_args;
    const char* missing;  // what "<name> needs ..." names when fewer are given
    Need need;
    // What is refused before the arguments are counted: options that exclude each
    // other, a command that this system cannot run. nullptr: nothing.
    void (*check_first)(const CommandLine& cl);
    int (*run)(Session& s);
    // The help: the arguments of the usage line, the line in the list of commands, and
    // the command's own paragraph, in which "{firmware}" stands for the firmware of
    // `need`.
    const char* arguments;
    const char* summary;
    const char* details;
};

const std::vector<Command>& commands();
const Command* find_command(const std::string& name);
// "list, status, ..." for messages.
std::string command_names();
// The command's paragraph of help, with the firmware that it needs filled in.
std::string command_details(const Command& command);

// The functions of the rows, in the file of their group.
// cmd_device.cpp
int run_list(Session& s);
int run_status(Session& s);
int run_tune(Session& s);
int run_preset(Session& s);
int run_power(Session& s);
int run_leds(Session& s);
// cmd_rds.cpp
void check_rds_options(const CommandLine& cl);
int run_rds(Session& s);
// cmd_scan.cpp
void check_scan_options(const CommandLine& cl);
int run_scan(Session& s);
// cmd_follow_title.cpp
int run_follow_title(Session& s);
// cmd_serve.cpp (cmd_serve_windows.cpp)
int run_serve(Session& s);
// cmd_help.cpp
int run_help(Session& s);

}  // namespace tavrinctl

#endif
