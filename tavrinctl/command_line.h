// tavrinctl's command line: its options and commands, reading them, and their help.
#ifndef TAVRIN_TAVRINCTL_COMMAND_LINE_H
#define TAVRIN_TAVRINCTL_COMMAND_LINE_H

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace tavrinctl {

// A command line that asks for something not allowed; the message says what is.
struct UsageError {
    std::string message;
    std::string command{};  // the command it concerns, when known
};

struct CommandLine {
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> options;  // by long name; "" for a flag
    std::vector<std::string> given;              // long names in the order given

    bool has(const char* name) const { return options.count(name) != 0; }
    const std::string& value(const char* name) const { return options.at(name); }
};

// Options may stand anywhere; "--" ends them; short ones combine as with getopt (-vh,
// -vd1). Throws UsageError for an unknown option or a missing or surplus option value,
// naming the command of the line.
CommandLine parse_command_line(int argc, char** argv);

struct CommandInfo {
    const char* name;
    const char* arguments;
    const char* summary;
    const char* details;
};

const CommandInfo* find_command(const std::string& name);
// "list, status, ..." for messages.
std::string command_names();
// Throws UsageError for a given option that belongs to another command.
void check_options_belong(const CommandLine& cl, const CommandInfo& command);

void print_general_help(std::ostream& out);
void print_command_help(std::ostream& out, const CommandInfo& command);

}  // namespace tavrinctl

#endif
