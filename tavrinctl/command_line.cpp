// tavrinctl's options, how a command line is read, and the help of the options and the
// commands.
#include "command_line.h"

#include <optional>
#include <ostream>

#include "commands.h"
#include "values.h"

namespace tavrinctl {

namespace {

// One row holds what both the reader and the help know of an option, so the two cannot disagree. A
// row with takes_value set needs a value_name too, since next_value puts it into a std::string for
// its message.
struct OptionInfo {
    const char* name;
    char short_name;       // 0: none
    bool takes_value;
    const char* commands;  // the commands it belongs to, blank-separated; nullptr: all
    const char* value_name;
    const char* help;
};

// The order here is the order of the help. Both names must be unique, because find_option returns
// the first row that fits.
const OptionInfo kOptions[] = {
    {"device", 'd', true, nullptr, "N", "use transmitter N as numbered by 'tavrinctl list' (default 0)"},
    {"wait", 0, true, nullptr, "SECONDS",
     "wait up to SECONDS while another program holds the transmitter (default 2)"},
    {"emulate", 0, false, nullptr, nullptr, "use a built-in emulated transmitter, no hardware needed"},
    {"verbose", 'v', false, nullptr, nullptr, "also show the transport's lines about failed exchanges"},
    {"help", 'h', false, nullptr, nullptr, "show this help"},
    {"version", 0, false, nullptr, nullptr, "show the version"},
    {"json", 0, false, "status", nullptr, "print the status as a JSON object"},
    {"wrap", 0, false, "rds", nullptr, "cut the text into 8-character frames at word ends (default)"},
    {"scroll", 0, true, "rds", "STEP", "frames of 8 characters starting every STEP characters (1 to 96)"},
    {"raw", 0, false, "rds follow-title", nullptr, "send the text unchanged"},
    {"player", 0, true, "follow-title", "NAME",
     "follow only the player NAME (end of its bus name: vlc)"},
    {"bus", 0, true, "follow-title", "BUS",
     "follow the players on BUS: session (default) or system"},
    {"data", 0, true, "scan", "FILE", "write the measurements to FILE (default: the window's data file)"},
    {"plot", 0, true, "scan", "FILE.png", "draw the measurements into a PNG picture with gnuplot"},
    {"tune", 0, false, "scan", nullptr, "tune to the recommended frequency afterwards"},
    {"listen", 0, true, "serve", "ADDRESS:PORT", "listen on ADDRESS:PORT (default 127.0.0.1:8780)"},
    {"link", 0, false, "serve", nullptr, "print the page's address with the access token, and end"},
};

// Says whether a command accepts the option; a row without a list fits every command.
bool belongs_to(const OptionInfo& option, const std::string& command)
{
    if (!option.commands)
        return true;
    // The blanks round both sides make only whole names match: "follow" is not found in " rds
    // follow-title ", while "rds" and "follow-title" are.
    const std::string list = std::string(" ") + option.commands + " ";
    return list.find(" " + command + " ") != std::string::npos;
}

// Takes the option with its dashes, as "--wait" or "-d", and gives nullptr for an unknown one.
// Long names must match in full; abbreviations are not accepted.
const OptionInfo* find_option(const std::string& arg)
{
    for (const OptionInfo& option : kOptions) {
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0 && arg.substr(2) == option.name)
            return &option;
        // A short_name of 0 matches nothing typed, since a character of an argv string is never
        // NUL.
        if (arg.size() == 2 && arg[0] == '-' && arg[1] == option.short_name)
            return &option;
    }
    return nullptr;
}

// "-" (standard input) and negative numbers are arguments, so that "power -5" is told
// what power allows rather than that -5 is no option.
bool looks_like_option(const std::string& arg)
{
    // A lone "-" fails the size test, and "-5" and "-.5" fail the digit and point tests. A short
    // option named by a digit could therefore never start an argument.
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.';
}

std::string option_line(const OptionInfo& o)
{
    // The four blanks are as wide as "-d, ", which keeps the long names in one column.
    std::string left = o.short_name ? std::string("-") + o.short_name + ", " : "    ";
    left += std::string("--") + o.name;
    if (o.value_name)
        left += std::string(" ") + o.value_name;
    // "-d, --device N" has 14 characters and is padded to 22; a longer left part, such as that of
    // --listen, is not cut but pushes its help to the right.
    return format("  %-22s %s\n", left.c_str(), o.help);
}

}  // namespace

namespace {

struct Reader {
    int argc;
    char** argv;
    // Shared with the loop in parse_command_line: next_value moves it onto the value it takes, so
    // the loop's own step then goes past that value.
    int i;  // the argument being read
    CommandLine& cl;

    void take(const OptionInfo& option, const std::string& value)
    {
        // A repeated option keeps its last value here, while cl.given lists it each time.
        cl.options[option.name] = value;
        cl.given.push_back(option.name);
    }

    std::string next_value(const OptionInfo& option)
    {
        if (i + 1 >= argc)
            throw UsageError{std::string("option '--") + option.name + "' needs a value (" +
                             option.value_name + ")"};
        // The next argument is taken whatever it looks like: in "-d -1" the value is "-1", and a
        // "--" here is a value, not the end of the options.
        return argv[++i];
    }

    // --name, --name=value, --name value
    void read_long(const std::string& arg)
    {
        const size_t equals = arg.find('=');
        // Without an equals sign this is the whole argument. "--wait=" passes an empty value on to
        // the command.
        const std::string name = arg.substr(0, equals);
        const OptionInfo* option = find_option(name);
        if (!option)
            throw UsageError{"unknown option " + quoted(name)};
        if (equals == std::string::npos)
            take(*option, option->takes_value ? next_value(*option) : "");
        else if (option->takes_value)
            take(*option, arg.substr(equals + 1));
        else
            throw UsageError{std::string("option '--") + option->name + "' takes no value"};
    }

    // As getopt reads them: flags combine (-vh), and an option that takes a value takes
    // the rest of the argument (-d1, -vd1) or else the next one (-vd 1).
    void read_short(const std::string& arg)
    {
        for (size_t k = 1; k < arg.size(); ++k) {
            const OptionInfo* option = find_option(std::string("-") + arg[k]);
            if (!option)
                throw UsageError{"unknown option " + quoted(std::string("-") + arg[k])};
            if (!option->takes_value) {
                take(*option, "");
                continue;
            }
            // In "-vd1" the flag v is taken at k = 1, then d at k = 2 gets "1" from position 3. In
            // "-vd 1" nothing follows d, so the next argument is read. An equals sign is not
            // removed: "-d=1" gives "=1".
            take(*option, k + 1 < arg.size() ? arg.substr(k + 1) : next_value(*option));
            return;
        }
    }
};

}  // namespace

CommandLine parse_command_line(int argc, char** argv)
{
    CommandLine cl;
    Reader reader{argc, argv, 1, cl};
    bool options_ended = false;
    // Only the first fault is kept, as later ones may merely follow from it.
    std::optional<UsageError> first_error;
    for (; reader.i < argc; ++reader.i) {
        const std::string arg = argv[reader.i];
        if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (options_ended || !looks_like_option(arg)) {
            // The first plain argument is the command and the others are its arguments, also after
            // "--".
            if (cl.command.empty())
                cl.command = arg;
            else
                cl.args.push_back(arg);
        } else {
            // The command may come after a faulty option; reading on finds it, so that
            // the message can point to that command's help.
            try {
                if (arg.compare(0, 2, "--") == 0)
                    reader.read_long(arg);
                else
                    reader.read_short(arg);
            } catch (const UsageError& e) {
                if (!first_error)
                    first_error = e;
            }
        }
    }
    // Thrown only now, when the command is known. It is just the first plain word: "--bogus 5
    // status" yields "5", which is why run_command_line looks it up before using it.
    if (first_error)
        throw UsageError{first_error->message, cl.command};
    return cl;
}

void print_general_help(std::ostream& out)
{
    out << "Usage: tavrinctl [OPTIONS] COMMAND [ARGUMENTS]\n"
           "Controls a Tavrin USB FM transmitter from a shell or a script.\n\nCommands:\n";
    for (const Command& command : commands()) {
        const std::string left = std::string(command.name) + " " + command.arguments;
        out << format("  %-22s %s\n", left.c_str(), command.summary);
    }
    out << "\nOptions of every command:\n";
    for (const OptionInfo& o : kOptions)
        if (!o.commands)
            out << option_line(o);
    out << "\nShort options combine: -vd1 is -v -d 1.\n"
           "'tavrinctl COMMAND --help' shows a command's own options.\n"
           "Exit status: 0 done; 1 the transmitter, a file, gnuplot or the output failed;\n"
           "2 usage error.\n";
}

void check_options_belong(const CommandLine& cl, const Command& command)
{
    // Each name in cl.given was put there by Reader::take from a row of kOptions, so find_option
    // cannot return nullptr here.
    for (const std::string& name : cl.given)
        if (!belongs_to(*find_option("--" + name), command.name))
            throw UsageError{"option '--" + name + "' does not apply to " + command.name};
}

void print_command_help(std::ostream& out, const Command& c)
{
    out << "Usage: tavrinctl [OPTIONS] " << c.name;
    if (*c.arguments)
        out << " " << c.arguments;
    out << "\n" << c.summary << ".\n";
    if (*c.details)
        out << "\n" << command_details(c) << "\n";
    bool header = false;
    for (const OptionInfo& o : kOptions) {
        // Options of every command are left out, as the fixed last line names them. That line is
        // not built from kOptions and has to be kept in step by hand.
        if (!o.commands || !belongs_to(o, c.name))
            continue;
        if (!header)
            out << "\nOptions:\n";
        header = true;
        out << option_line(o);
    }
    out << "\nOptions of every command: --device N, --wait SECONDS, --emulate, --verbose, "
           "--help.\n";
}

}  // namespace tavrinctl
