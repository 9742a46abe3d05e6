// The table of tavrinctl's commands.
#include "commands.h"

#include "values.h"

namespace tavrinctl {

namespace {

// An array rather than a pointer, so that sizeof gives the length of the text: 10 characters and
// the closing NUL. The help paragraphs in the table must spell it exactly like this to have it
// replaced.
constexpr char kFirmwarePlaceholder[] = "{firmware}";

}  // namespace

// The order of the rows is the order in which the general help and command_names() show the
// commands. Adding a command means adding a row here; an option of its own also needs the
// command's name, spelled the same, in the commands field of its row in kOptions.
const std::vector<Command>& commands()
{
    // Built at the first call and never changed, so references and pointers to its rows stay valid
    // while the program runs. A row with min_args above 0 needs a text in missing, because
    // check_argument_count appends it to its message. The arguments and details fields are "" when
    // there is nothing to say, never nullptr, as print_command_help reads their first character. A
    // summary has no full stop and details no last line end, since print_command_help adds both. A
    // max_args of kAnyCount is the largest size_t, which no argument count exceeds.
    static const std::vector<Command> table = {
        {"list", 0, 0, nullptr, Need::nothing(), nullptr, run_list,
         "", "list the transmitters present and whether each can be opened",
         "Transmitters are numbered from 0 in the order the system lists them; --device takes\n"
         "that number. A transmitter held by another program, or one that this user may not\n"
         "open, is listed all the same, with the reason: the program that holds it and its\n"
         "process number where this user may see them, and for the follow-title service the\n"
         "command that stops it."},
        {"status", 0, 0, nullptr, Need::session(), nullptr, run_status,
         "", "show the hardware and firmware versions and the transmitter's state",
         "Prints the version and information records as the access library shows them, or\n"
         "with --json one JSON object."},
        {"tune", 1, 1, "a frequency from 87.50 to 108.00 (MHz)", Need::session(), nullptr,
         run_tune,
         "MHZ", "transmit on MHZ, from 87.50 to 108.00",
         "The frequency is rounded to 10 kHz; a comma may stand for the decimal point (98,7)."},
        {"preset", 2, 2, "a preset (1 or 2) and a frequency from 87.50 to 108.00 (MHz)",
         Need::session(), nullptr, run_preset,
         "1|2 MHZ", "store MHZ (87.50 to 108.00) as preset 1 or 2", ""},
        {"power", 1, 1, "on, off or a power from 0 to 120 (dBuV)",
         Need::firmware(TAVRIN_FW_POWER, "transmit power control"), nullptr, run_power,
         "on|off|DBUV", "switch the transmitter on (115 dBuV) or off, or set 0 to 120 dBuV",
         "Needs firmware {firmware} or later."},
        {"leds", 1, 1, "an LED byte from 0 to 255", Need::session(), nullptr, run_leds,
         "BYTE", "set the LED byte: 0 to 255, 0x00 to 0xFF or 0b00000000 to 0b11111111", ""},
        {"rds", 1, kAnyCount,
         "a text of up to 96 characters, or '-' to read it from standard input",
         Need::firmware(TAVRIN_FW_RDS, "RDS"), check_rds_options, run_rds,
         "TEXT...|-", "send RDS text of up to 96 characters",
         "The words are joined by blanks; '-' reads the text from standard input (a NUL byte\n"
         "or more than 96 characters is refused; input that cannot be read sends nothing). Tabs,\n"
         "line ends and other control characters become blanks. The text is composed (NFC) and\n"
         "sent in Latin-1: typographic quotes, dashes, ellipses and spaces become plain ones,\n"
         "zero-width and direction characters are dropped, a Latin letter outside Latin-1 loses\n"
         "its marks, a ligature becomes its letters, any other character is '?'. Bytes that are\n"
         "not UTF-8 are taken as Latin-1, those from 0x80 to 0x9F as blanks (in text of single\n"
         "bytes Windows-1252's quotes and dashes there as plain ones). The transmitter shows\n"
         "frames of 8 characters, at most 12 of them:\n"
         "--wrap breaks lines at word ends, --scroll moves the frame along the text; what finds\n"
         "no room is named on standard error. The text sent is echoed with any control byte\n"
         "escaped (\\x9b). An empty text clears the RDS text. Needs firmware {firmware}."},
        {"scan", 0, 0, nullptr, Need::firmware(TAVRIN_FW_POWER, "power scan"), check_scan_options,
         run_scan, "", "measure the RF level on every channel and recommend the quietest",
         "Shows the progress on standard error, writes the data file, prints the recommended\n"
         "frequency and, with --tune, tunes to it. The files are checked before the scan starts\n"
         "(a new file is created and removed again); the data file and the plot must differ.\n"
         "The data file is replaced whole, never seen half written. gnuplot has 60 s to draw\n"
         "the plot. Ctrl-C or SIGTERM during the scan ends the command with status 1 and\n"
         "writes no data; the transmitter finishes its scan all the same. Needs firmware\n"
         "{firmware} or later."},
        {"follow-title", 0, 0, nullptr, Need::firmware(TAVRIN_FW_RDS, "RDS"), nullptr,
         run_follow_title,
         "", "send the now-playing title over RDS at each change",
         "Follows the media players on the D-Bus session bus (MPRIS), as the window does with\n"
         "\"Automatically send Winamp title\": the one playing, else the paused one that played\n"
         "last, else any other; --player takes only the one named. --bus system follows the\n"
         "players on the system bus instead, and there also the players of phones connected over\n"
         "Bluetooth (BlueZ; --player bluez takes only those); a player whose bus policy refuses\n"
         "this user is named once. It hears a player's changes as they come and asks a player that\n"
         "announces none once a second. On Windows it reads the window of Winamp (class\n"
         "\"Winamp v1.x\") once a second, and --bus is refused. The text printed is what reached\n"
         "the radio; what found no room is named on standard error. The song, \"Artist - Title\", is\n"
         "sent word-wrapped (--raw: unchanged), in Latin-1, at most 96 characters, each time it\n"
         "changes, at most once a second: a title that changes faster is sent when the second\n"
         "is over, the newest one. When no title is left, the RDS text is cleared. Each text\n"
         "sent is printed with the time. While there is no bus, no media player, no transmitter\n"
         "or a busy one, it waits and says so once; a transmitter that comes back gets the\n"
         "current title. A title goes once it has stayed the same for 300 ms. The transmitter\n"
         "is held only while a text goes, so other commands and the window can use it\n"
         "meanwhile; a text that finds it held waits for it, the newest title replacing it.\n"
         "Ctrl-C or SIGTERM ends it with status 0 and leaves the RDS text as it is. Needs\n"
         "firmware {firmware}."},
        {"serve", 0, 0, nullptr, Need::nothing(), nullptr, run_serve,
         "", "serve a web page and a JSON API to use the transmitter from a phone",
         "Listens on 127.0.0.1 port 8780, or on --listen ADDRESS:PORT (0.0.0.0:8780 for every\n"
         "network of this machine; port 0 for any free one). The page needs no token; the API\n"
         "needs the access token, made at the first start and kept in the state directory\n"
         "(~/.local/state/tavrin, or the system unit's own); --link prints the page's address\n"
         "with the token, and a QR code on a terminal, for a phone to open once, and ends. The\n"
         "transmitter is opened for each request and closed after, so that other programs can\n"
         "use it between them. Ctrl-C or SIGTERM ends it. Not on Windows."},
        {"help", 0, 1, nullptr, Need::nothing(), nullptr, run_help,
         "[COMMAND]", "show the help of tavrinctl or of one command", ""},
    };
    return table;
}

// Finds the row by its exact name, with upper and lower case distinct, and gives nullptr for any
// other word. Callers rely on that to test words that may not be commands at all, such as the one
// a failed command line reports.
const Command* find_command(const std::string& name)
{
    // The loop variable has to be a reference: its address is returned, and that of a copy would
    // be dangling once the loop ends.
    for (const Command& command : commands())
        if (name == command.name)
            return &command;
    return nullptr;
}

// Used in the messages about a missing or an unknown command, so that a new row shows up there
// without further work.
std::string command_names()
{
    std::string names;
    for (const Command& command : commands())
        names += (names.empty() ? "" : ", ") + std::string(command.name);
    return names;
}

// Fills the placeholder from the row's own need, the same value that states the command's
// requirement, so changing the firmware constant changes the help with it.
std::string command_details(const Command& command)
{
    // A copy, because the table is constant and its text must keep the placeholder for the next
    // call.
    std::string details = command.details;
    // Only the first placeholder is looked for; a second one in the same paragraph would be
    // printed as it stands.
    const size_t at = details.find(kFirmwarePlaceholder);
    // Paragraphs without a placeholder, the empty ones among them, end here. Rows made with
    // Need::nothing() or Need::session() hold 0.0 as their minimum, so their details must not
    // contain it.
    if (at == std::string::npos)
        return details;
    const tavrin_firmware minimum = command.need.minimum;
    // The 1 taken off is the NUL that sizeof counts; with it, the character after the closing
    // brace would be lost too. For a minimum of major 2 and minor 5, "Needs firmware {firmware} or
    // later." has the placeholder at 15, and the 10 characters from there become "2.5". The minor
    // number is not padded with zeros. What replace returns refers to the local string, and the
    // return by value copies it out in time.
    return details.replace(at, sizeof kFirmwarePlaceholder - 1,
                           format("%u.%u", minimum.major, minimum.minor));
}

}  // namespace tavrinctl
