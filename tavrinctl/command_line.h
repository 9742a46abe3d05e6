// tavrinctl's command line: its options, reading them, and the help of the options and
// the commands.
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

struct Command;

// Throws UsageError for a given option that belongs to another command.
void check_options_belong(const CommandLine& cl, const Command& command);

void print_general_help(std::ostream& out);
void print_command_help(std::ostream& out, const Command& command);

}  // namespace tavrinctl

#endif
