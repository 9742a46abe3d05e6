// tavrinctl's options and commands, how a command line is read, and the help texts.
#include "command_line.h"

#include <optional>
#include <ostream>

#include "values.h"

namespace tavrinctl {

namespace {

struct OptionInfo {
    const char* name;
    char short_name;       // 0: none
    bool takes_value;
    const char* commands;  // the commands it belongs to, blank-separated; nullptr: all
    const char* value_name;
    const char* help;
};

const OptionInfo kOptions[] = {
    {"device", 'd', true, nullptr, "N", "use transmitter N as numbered by 'tavrinctl list' (default 0)"},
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
    {"data", 0, true, "scan", "FILE", "write the measurements to FILE (default: the window's data file)"},
    {"plot", 0, true, "scan", "FILE.png", "draw the measurements into a PNG picture with gnuplot"},
    {"tune", 0, false, "scan", nullptr, "tune to the recommended frequency afterwards"},
};

bool belongs_to(const OptionInfo& option, const std::string& command)
{
    if (!option.commands)
        return true;
    const std::string list = std::string(" ") + option.commands + " ";
    return list.find(" " + command + " ") != std::string::npos;
}

const OptionInfo* find_option(const std::string& arg)
{
    for (const OptionInfo& option : kOptions) {
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0 && arg.substr(2) == option.name)
            return &option;
        if (arg.size() == 2 && arg[0] == '-' && arg[1] == option.short_name)
            return &option;
    }
    return nullptr;
}

// "-" (standard input) and negative numbers are arguments, so that "power -5" is told
// what power allows rather than that -5 is no option.
bool looks_like_option(const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.';
}

const CommandInfo kCommands[] = {
    {"list", "", "list the transmitters present and whether each can be opened",
     "Transmitters are numbered from 0 in the order the system lists them; --device takes\n"
     "that number. A transmitter held by another program, or one that this user may not\n"
     "open, is listed all the same, with the reason."},
    {"status", "", "show the hardware and firmware versions and the transmitter's state",
     "Prints the version and information records as the access library shows them, or\n"
     "with --json one JSON object."},
    {"tune", "MHZ", "transmit on MHZ, from 87.50 to 108.00",
     "The frequency is rounded to 10 kHz; a comma may stand for the decimal point (98,7)."},
    {"preset", "1|2 MHZ", "store MHZ (87.50 to 108.00) as preset 1 or 2", ""},
    {"power", "on|off|DBUV", "switch the transmitter on (115 dBuV) or off, or set 0 to 120 dBuV",
     "Needs firmware 0.8 or later."},
    {"leds", "BYTE", "set the LED byte: 0 to 255, 0x00 to 0xFF or 0b00000000 to 0b11111111",
     ""},
    {"rds", "TEXT...|-", "send RDS text of up to 96 characters",
     "The words are joined by blanks; '-' reads the text from standard input (a NUL byte\n"
     "or more than 96 characters is refused; input that cannot be read sends nothing). Tabs,\n"
     "line ends and other control characters become blanks. The text is sent in Latin-1:\n"
     "typographic quotes, dashes, ellipses and spaces become plain ones, any other character\n"
     "outside it '?'. The transmitter shows frames of 8 characters, at most 12 of them:\n"
     "--wrap breaks lines at word ends, --scroll moves the frame along the text; what finds\n"
     "no room is named on standard error. The text sent is echoed with any control byte\n"
     "escaped (\\x9b). An empty text clears the RDS text. Needs firmware 0.7."},
    {"scan", "", "measure the RF level on every channel and recommend the quietest",
     "Shows the progress on standard error, writes the data file, prints the recommended\n"
     "frequency and, with --tune, tunes to it. The files are checked before the scan starts\n"
     "(a new file is created and removed again); the data file and the plot must differ.\n"
     "The data file is replaced whole, never seen half written. gnuplot has 60 s to draw\n"
     "the plot. Needs firmware 0.8 or later."},
    {"follow-title", "", "send the now-playing title over RDS at each change",
     "Asks the media players on the D-Bus session bus (MPRIS) once a second, as the window\n"
     "does with \"Automatically send Winamp title\": the one playing, else a paused one,\n"
     "else any other; --player takes only the one named. The song, \"Artist - Title\", is\n"
     "sent word-wrapped (--raw: unchanged), in Latin-1, at most 96 characters, each time it\n"
     "changes; when no title is left, the RDS text is cleared. Each text sent is printed\n"
     "with the time. While there is no session bus, no media player, no transmitter or a\n"
     "busy one, it waits and says so once; a transmitter that comes back gets the current\n"
     "title. Ctrl-C or SIGTERM ends it with status 0 and leaves the RDS text as it is.\n"
     "Needs firmware 0.7."},
    {"help", "[COMMAND]", "show the help of tavrinctl or of one command", ""},
};

const size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

std::string option_line(const OptionInfo& o)
{
    std::string left = o.short_name ? std::string("-") + o.short_name + ", " : "    ";
    left += std::string("--") + o.name;
    if (o.value_name)
        left += std::string(" ") + o.value_name;
    return format("  %-22s %s\n", left.c_str(), o.help);
}

}  // namespace

namespace {

struct Reader {
    int argc;
    char** argv;
    int i;  // the argument being read
    CommandLine& cl;

    void take(const OptionInfo& option, const std::string& value)
    {
        cl.options[option.name] = value;
        cl.given.push_back(option.name);
    }

    std::string next_value(const OptionInfo& option)
    {
        if (i + 1 >= argc)
            throw UsageError{std::string("option '--") + option.name + "' needs a value (" +
                             option.value_name + ")"};
        return argv[++i];
    }

    // --name, --name=value, --name value
    void read_long(const std::string& arg)
    {
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionInfo* option = find_option(name);
        if (!option)
            throw UsageError{"unknown option '" + name + "'"};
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
                throw UsageError{std::string("unknown option '-") + arg[k] + "'"};
            if (!option->takes_value) {
                take(*option, "");
                continue;
            }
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
    std::optional<UsageError> first_error;
    for (; reader.i < argc; ++reader.i) {
        const std::string arg = argv[reader.i];
        if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (options_ended || !looks_like_option(arg)) {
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
    if (first_error)
        throw UsageError{first_error->message, cl.command};
    return cl;
}

const CommandInfo* find_command(const std::string& name)
{
    for (size_t i = 0; i < kCommandCount; ++i)
        if (name == kCommands[i].name)
            return &kCommands[i];
    return nullptr;
}

std::string command_names()
{
    std::string names;
    for (size_t i = 0; i < kCommandCount; ++i)
        names += (i ? ", " : "") + std::string(kCommands[i].name);
    return names;
}

void print_general_help(std::ostream& out)
{
    out << "Usage: tavrinctl [OPTIONS] COMMAND [ARGUMENTS]\n"
           "Controls a Tavrin USB FM transmitter from a shell or a script.\n\nCommands:\n";
    for (size_t i = 0; i < kCommandCount; ++i) {
        const std::string left = std::string(kCommands[i].name) + " " + kCommands[i].arguments;
        out << format("  %-22s %s\n", left.c_str(), kCommands[i].summary);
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

void check_options_belong(const CommandLine& cl, const CommandInfo& command)
{
    for (const std::string& name : cl.given)
        if (!belongs_to(*find_option("--" + name), command.name))
            throw UsageError{"option '--" + name + "' does not apply to " + command.name};
}

void print_command_help(std::ostream& out, const CommandInfo& c)
{
    out << "Usage: tavrinctl [OPTIONS] " << c.name;
    if (*c.arguments)
        out << " " << c.arguments;
    out << "\n" << c.summary << ".\n";
    if (*c.details)
        out << "\n" << c.details << "\n";
    bool header = false;
    for (const OptionInfo& o : kOptions) {
        if (!o.commands || !belongs_to(o, c.name))
            continue;
        if (!header)
            out << "\nOptions:\n";
        header = true;
        out << option_line(o);
    }
    out << "\nOptions of every command: --device N, --emulate, --verbose, --help.\n";
}

}  // namespace tavrinctl
