// tavrinctl's commands against the emulated transmitter: what the transmitter received,
// what the user saw, and the exit status, for the commands, their usage errors, the
// choice of transmitter and the transmitter's own failures.
#include <gmock/gmock.h>

#include "ctl_fixture.h"

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// What each system advises about a transmitter that is missing or closed to the user.
#ifdef _WIN32
const char kNoTransmitterText[] =
    "no transmitter found; check its USB cable and that Device Manager lists it under "
    "Human Interface Devices; to try tavrinctl without one, use --emulate";
const char kNoAccessText[] =
    "Windows refused to open it: close the programs that may use it and plug the "
    "transmitter in again";
#else
const char kNoTransmitterText[] =
    "no transmitter found; check its USB cable; for a transmitter without access right, "
    "install the udev rule 70-tavrin.rules (see tavrinctl(1)); to try tavrinctl without "
    "one, use --emulate";
// Holds only the advice, without a lead-in or a line end. The list test puts "for a transmitter
// without access right, " before it and the open-error test "no access right to transmitter 1
// (emu:hidraw1): ", so the wording has to read well after both.
const char kNoAccessText[] =
    "install the udev rule 70-tavrin.rules and plug the transmitter in again; on a machine "
    "without a desktop seat, also add the user to the group plugdev (sudo adduser $USER "
    "plugdev) and log in again (see \"Access to the transmitter\" in the README, or "
    "tavrinctl(1))";
#endif

// ---- Each command sends its one report

struct CommandCase {
    // Also becomes the last part of the test's name, where GoogleTest accepts only letters, digits
    // and underscores and refuses a duplicate within the suite.
    const char* name;
    std::vector<std::string> args;
    // The whole report as the transmitter gets it, its ID in the first byte. The test reads
    // report[0], so a row must not leave this empty.
    std::vector<uint8_t> report;
    // Compared as a whole with standard output, so the line end belongs to it.
    const char* out;
};

// CTest lists each case by its name rather than by a dump of the case's bytes.
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

// GoogleTest builds a new fixture object for each row.
class CtlCommands : public CtlTest, public testing::WithParamInterface<CommandCase> {};

// One body serves every row of the table, so whatever it checks has to hold for each of them,
// including the rows with -v, whose error output must be empty as well.
TEST_P(CtlCommands, SendTheirReportAndSaySo)
{
    const CommandCase& c = GetParam();
    tavrin_emu::TransmitterModel& tx = Plug();
    const CtlResult r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    // The braces make a vector with one element, the report's ID. Together with the next check
    // this rules out a second report of another kind as well as a repeat of the same one.
    EXPECT_EQ(SetIds(tx), std::vector<int>{c.report[0]});
    EXPECT_EQ(tx.sent(c.report[0]), std::vector<std::vector<uint8_t>>{c.report});
}

// Frequencies travel in units of 0.01 MHz, high byte first: 87.5 is 8750, or 0x222E. 99.125 gives
// 9912.5 and goes out as 9913 (0x26B9). 93.20 has no exact binary form, and its row demands 9320
// (0x2468) rather than 9319. A preset report carries both presets, and the one not named goes as
// 0: "preset 2 100" is 2, 0, 0, 0x27, 0x10. In -vd0 the d takes the rest of the word as its value,
// while in -vd it takes the next argument.
const CommandCase kCommandCases[] = {
    {"tune_bottom", {"tune", "87.5"}, {1, 0x22, 0x2E}, "Frequency set to 87.50 MHz\n"},
    {"tune_top", {"tune", "108"}, {1, 0x2A, 0x30}, "Frequency set to 108.00 MHz\n"},
    {"tune_rounds_half_up", {"tune", "99.125"}, {1, 0x26, 0xB9}, "Frequency set to 99.13 MHz\n"},
    {"tune_float_below_channel", {"tune", "93.20"}, {1, 0x24, 0x68}, "Frequency set to 93.20 MHz\n"},
    {"preset_1", {"preset", "1", "87.6"}, {2, 0x22, 0x38, 0, 0}, "Preset 1 set to 87.60 MHz\n"},
    {"preset_2", {"preset", "2", "100"}, {2, 0, 0, 0x27, 0x10}, "Preset 2 set to 100.00 MHz\n"},
    {"tune_decimal_comma", {"tune", "98,7"}, {1, 0x26, 0x8E}, "Frequency set to 98.70 MHz\n"},
    {"preset_decimal_comma", {"preset", "1", "101,3"}, {2, 0x27, 0x92, 0, 0},
     "Preset 1 set to 101.30 MHz\n"},
    {"power_on", {"power", "on"}, {8, 115}, "Transmit power set to 115 dBuV\n"},
    {"power_off", {"power", "off"}, {8, 0}, "Transmitter off (0 dBuV)\n"},
    {"power_top", {"power", "120"}, {8, 120}, "Transmit power set to 120 dBuV\n"},
    {"leds_hex", {"leds", "0x5a"}, {9, 0x5A}, "LEDs set to 0x5A\n"},
    {"leds_binary", {"leds", "0b101"}, {9, 0x05}, "LEDs set to 0x05\n"},
    // The value decides, not the number of digits: leading zeros are allowed.
    {"leds_binary_nine_digits", {"leds", "0b011111111"}, {9, 0xFF}, "LEDs set to 0xFF\n"},
    {"leds_hex_three_digits", {"leds", "0x0A5"}, {9, 0xA5}, "LEDs set to 0xA5\n"},
    {"leds_decimal", {"leds", "255"}, {9, 0xFF}, "LEDs set to 0xFF\n"},
    {"options_after_command", {"tune", "99.5", "--device", "0"}, {1, 0x26, 0xDE},
     "Frequency set to 99.50 MHz\n"},
    {"short_option_attached", {"-d0", "tune", "99.5"}, {1, 0x26, 0xDE},
     "Frequency set to 99.50 MHz\n"},
    {"short_options_combined", {"-vd0", "tune", "99.5"}, {1, 0x26, 0xDE},
     "Frequency set to 99.50 MHz\n"},
    {"short_options_combined_value_apart", {"tune", "-vd", "0", "99.5"}, {1, 0x26, 0xDE},
     "Frequency set to 99.50 MHz\n"},
};

// With the empty prefix the tests are called CtlCommands.SendTheirReportAndSaySo/tune_bottom and
// so on.
INSTANTIATE_TEST_SUITE_P(, CtlCommands, testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Usage errors: status 2, what is allowed, and nothing sent

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    // What must follow "tavrinctl: " at the start of the error output. A row that ends it in a
    // line end pins the whole first line, and one that doesn't pins only how the message begins.
    std::string says;
    // Standard input for the run. The default lets rows that don't read from it stop after three
    // values.
    std::string input{};
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class CtlUsageErrors : public CtlTest, public testing::WithParamInterface<UsageCase> {};

// Each row runs with a working transmitter plugged in, so an empty log shows that the command line
// was refused, not that there was nothing to talk to.
TEST_P(CtlUsageErrors, SayWhatIsAllowedAndSendNothing)
{
    const UsageCase& c = GetParam();
    tavrin_emu::TransmitterModel& tx = Plug();
    const CtlResult r = Run(c.args, c.input);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("tavrinctl: " + c.says));
    EXPECT_THAT(r.err, EndsWith("for more information.\n"));
    // The log also records reads, so this is stricter than a look at the sent reports: a usage
    // error must come before even the information report is fetched.
    EXPECT_TRUE(tx.log().empty()) << "the transmitter saw " << tx.log().size() << " reports";
}

// One character more than the 96 allowed. It has to stay above kUsageCases, whose rows copy it
// during initialization, because objects in one source file are initialized in the order they are
// defined.
const std::string kTooLong(97, 'A');

// Gives an empty string when n is zero or negative. It counts copies, not bytes: 97 copies of the
// two-byte \xC3\xA9 are 194 bytes but 97 characters, which is the number the message must name.
std::string repeat(const std::string& s, int n)
{
    std::string out;
    while (n-- > 0)
        out += s;
    return out;
}

// A few rows hang on details. "AB\0CD\n" is given its length of 6, since a string built from the
// bare literal would end at the NUL. The ellipsis row has 95 + 1 = 96 characters as typed but 95 +
// 3 = 98 on the radio, so it fails with a message of its own. The endless input of 200,000 bytes
// is reported without a count, unlike the 97 characters from input. -5 and -1 must be read as
// values and not as unknown options.
const UsageCase kUsageCases[] = {
    // What is a number but outside the band is out of range; what is no number says so.
    {"tune_below_band", {"tune", "87.49"},
     "frequency '87.49' is out of range; it must be from 87.50 to 108.00 (MHz)\n"},
    {"tune_above_band", {"tune", "108.01"}, "frequency '108.01' is out of range"},
    {"tune_negative", {"tune", "-5"}, "frequency '-5' is out of range"},
    {"tune_twenty_digits", {"tune", "99999999999999999999"},
     "frequency '99999999999999999999' is out of range"},
    {"preset_frequency", {"preset", "1", "120,5"}, "frequency '120,5' is out of range"},
    {"tune_word", {"tune", "abc"},
     "'abc' is not a frequency; give it in MHz from 87.50 to 108.00 (98.7 or 98,7)\n"},
    {"tune_exponent", {"tune", "1e2"}, "'1e2' is not a frequency"},
    {"tune_two_commas", {"tune", "1,2,3"}, "'1,2,3' is not a frequency"},
    {"preset_comma_and_point", {"preset", "2", "98,7.5"}, "'98,7.5' is not a frequency"},
    // What the user typed is quoted with its control characters and stray bytes escaped,
    // so that none reaches the terminal; the rest of UTF-8 is shown as it is.
    {"tune_escape_sequence", {"tune", "\x1b[2J99"}, "'\\x1b[2J99' is not a frequency"},
    {"power_c1_and_accent", {"power", "m\xC3\xA1x\xC2\x9B"},
     "power must be on, off or a level from 0 to 120 (dBuV), not 'm\xC3\xA1x\\xc2\\x9b'\n"},
    {"leds_stray_byte", {"leds", "0x\xFF"}, "LED byte must be from 0 to 255 (or 0x00 to 0xFF, "
     "0b0 to 0b11111111), not '0x\\xff'\n"},
    {"preset_bell", {"preset", "\a", "99"}, "preset must be 1 or 2, not '\\x07'\n"},
    {"device_delete", {"-d", "1\x7f", "status"}, "device must be a number from 0 to 63, not '1\\x7f'\n"},
    {"command_escape", {"tu\x1bne"}, "unknown command 'tu\\x1bne'; the commands"},
    {"option_escape", {"status", "--js\x1bon"}, "unknown option '--js\\x1bon'\n"},
    {"argument_tab", {"tune", "99", "1\t0"}, "too many arguments for tune: '1\\t0'\n"},
    {"scroll_line_end", {"rds", "--scroll", "8\n", "x"}, "scroll step must be from 1 to 96, not '8\\x0a'\n"},
    // An empty file name is refused before anything is sent.
    {"scan_empty_data", {"scan", "--data", ""}, "option '--data' needs a file name, not an empty one\n"},
    {"scan_empty_plot", {"scan", "--plot", ""}, "option '--plot' needs a file name, not an empty one\n"},
    {"scan_empty_plot_after_equals", {"scan", "--tune", "--plot="}, "option '--plot' needs a file name"},
    {"tune_missing", {"tune"}, "tune needs a frequency from 87.50 to 108.00 (MHz)"},
    {"tune_extra", {"tune", "99", "100"}, "too many arguments for tune: '100'"},
    {"preset_zero", {"preset", "0", "100"}, "preset must be 1 or 2, not '0'"},
    {"preset_three", {"preset", "3", "100"}, "preset must be 1 or 2, not '3'"},
    {"preset_missing_frequency", {"preset", "1"}, "preset needs a preset (1 or 2) and a frequency"},
    {"power_above_120", {"power", "121"}, "power must be on, off or a level from 0 to 120 (dBuV), not '121'"},
    {"power_word", {"power", "max"}, "power must be on, off or a level from 0 to 120"},
    {"power_negative", {"power", "-1"}, "power must be on, off or a level from 0 to 120"},
    {"leds_above_255", {"leds", "256"}, "LED byte must be from 0 to 255"},
    {"leds_hex_above_ff", {"leds", "0x100"}, "LED byte must be from 0 to 255"},
    {"leds_bare_prefix", {"leds", "0x"}, "LED byte must be from 0 to 255"},
    {"leds_binary_nine_bits", {"leds", "0b100000000"}, "LED byte must be from 0 to 255"},
    {"rds_97_characters", {"rds", kTooLong}, "RDS text has 97 characters; at most 96 are allowed"},
    {"rds_97_accented", {"rds", repeat("\xC3\xA9", 97)}, "RDS text has 97 characters"},
    {"rds_97_from_input", {"rds", "-"}, "RDS text has 97 characters", kTooLong + "\n"},
    // Counted as typed: the ellipsis, three dots on the radio, is one character here.
    {"rds_96_with_an_ellipsis", {"rds", std::string(95, 'A') + "\xE2\x80\xA6"},
     "RDS text of 96 characters grows to 98 on the radio, which shows \"\xE2\x80\xA6\" as "
     "\"...\"; at most 96 are allowed"},
    {"rds_97_with_an_ellipsis", {"rds", kTooLong.substr(1) + "\xE2\x80\xA6"},
     "RDS text has 97 characters; at most 96 are allowed"},
    {"rds_nul_from_input", {"rds", "-"}, "RDS text has a NUL byte", std::string("AB\0CD\n", 6)},
    {"rds_endless_input", {"rds", "-"}, "RDS text from standard input is longer than 96 characters",
     repeat("y\n", 100000)},
    {"rds_no_text", {"rds"}, "rds needs a text of up to 96 characters"},
    {"rds_two_modes", {"rds", "--wrap", "--raw", "x"}, "choose one of --wrap, --scroll and --raw"},
    {"rds_scroll_zero", {"rds", "--scroll", "0", "x"}, "scroll step must be from 1 to 96, not '0'"},
    {"unknown_command", {"transmit"}, "unknown command 'transmit'; the commands are list, status, tune"},
    {"no_command", {}, "no command given"},
    {"unknown_option", {"status", "--colour"}, "unknown option '--colour'"},
    {"option_of_another_command", {"tune", "--json", "99"}, "option '--json' does not apply to tune"},
    {"option_without_value", {"scan", "--data"}, "option '--data' needs a value (FILE)"},
    {"flag_with_value", {"scan", "--tune=yes"}, "option '--tune' takes no value"},
    {"device_word", {"--device", "x", "status"}, "device must be a number from 0 to 63, not 'x'"},
    {"list_argument", {"list", "x"}, "too many arguments for list: 'x'"},
};

INSTANTIATE_TEST_SUITE_P(, CtlUsageErrors, testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Help

const char* const kCommandNames[] = {"list", "status", "tune", "preset", "power",
                                     "leds", "rds",    "scan", "help"};

// Help has to work where the command alone would be a usage error: "tune --help" names no
// frequency and still ends with status 0.
TEST_F(CtlTest, HelpOfEveryCommandGoesToStandardOutputAndSendsNothing)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    const CtlResult general = Run({"--help"});
    EXPECT_EQ(general.status, 0);
    EXPECT_EQ(general.err, "");
    for (const char* name : kCommandNames) {
        SCOPED_TRACE(name);
        // The line end, the two blanks and the blank after the name tie the match to the command's
        // own line in the list. Without them "tune" would also be found in other text, such as an
        // option --tune.
        EXPECT_THAT(general.out, HasSubstr(std::string("\n  ") + name + " "));
        const CtlResult own = Run({name, "--help"});
        EXPECT_EQ(own.status, 0);
        EXPECT_EQ(own.err, "");
        EXPECT_THAT(own.out, StartsWith(std::string("Usage: tavrinctl [OPTIONS] ") + name));
        // "help tune" and "tune --help" must print the same text, so a change to one way of asking
        // shows up here.
        EXPECT_EQ(Run({"help", name}).out, own.out);
    }
    // The general checks look only at how each help text begins. These two look for an option that
    // belongs to one command, and the first also covers the short form -h.
    EXPECT_THAT(Run({"rds", "-h"}).out, HasSubstr("--scroll STEP"));
    EXPECT_THAT(Run({"scan", "--help"}).out, HasSubstr("--plot FILE.png"));
    EXPECT_TRUE(tx.log().empty());
}

// The hint names the command even when the bad option stands before it, so the command has to be
// found in spite of the error. Where there is no command, or an unknown one such as "transmit",
// the hint falls back to the general help.
TEST_F(CtlTest, AUsageErrorPointsToTheHelpOfItsCommand)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    const struct {
        std::vector<std::string> args;
        std::string try_line;
    } cases[] = {
        {{"status", "--colour"}, "Try 'tavrinctl status --help' for more information.\n"},
        {{"--colour", "status"}, "Try 'tavrinctl status --help' for more information.\n"},
        {{"-x", "tune", "99"}, "Try 'tavrinctl tune --help' for more information.\n"},
        {{"scan", "--data"}, "Try 'tavrinctl scan --help' for more information.\n"},
        {{"--colour"}, "Try 'tavrinctl --help' for more information.\n"},
        {{"--colour", "transmit"}, "Try 'tavrinctl --help' for more information.\n"},
    };
    for (const auto& c : cases) {
        // Joins the first and last argument to tell the rows apart in a failure message. It needs
        // at least one argument in each row.
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const CtlResult r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        // The line end in front shows that the hint stands on a line of its own after the message.
        EXPECT_THAT(r.err, EndsWith("\n" + c.try_line));
    }
    EXPECT_TRUE(tx.log().empty());
}

// Nothing is plugged in here, so both outcomes are settled before a transmitter is looked for. In
// -vh the v is accepted and the h then prints the help, although the frequency is missing. In -vq
// the error names -q alone, not the whole word.
TEST_F(CtlTest, CombinedShortFlagsAreReadOneByOne)
{
    const CtlResult r = Run({"tune", "-vh"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith("Usage: tavrinctl [OPTIONS] tune"));
    EXPECT_EQ(Run({"tune", "-vq"}).err, "tavrinctl: unknown option '-q'\n"
                                        "Try 'tavrinctl tune --help' for more information.\n");
}

// ---- Which transmitter

TEST_F(CtlTest, ListShowsEveryTransmitterAndWhyItCannotBeOpened)
{
    // The order of plugging fixes the expected table. The other device on the next line takes the
    // path emu:hidraw1 but no number in the list, so the DEVICE column runs 0, 1, 2 while the
    // paths run 0, 2, 3.
    tavrin_emu::TransmitterModel& free = Plug();
    bus.plug_other(0x046D, 0xC52B, {});
    const int held = bus.plug_transmitter(Idle());
    bus.hold_by_other(held, true);
    const int denied = bus.plug_transmitter(Idle());
    bus.deny_access(denied, true);

    const CtlResult r = Run({"list"});
    // Listing succeeds even though two of the three can't be opened, because their state is the
    // answer that was asked for.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "DEVICE  PATH         STATE\n"
              "0       emu:hidraw0  ready\n"
              "1       emu:hidraw2  held by another program\n"
              "2       emu:hidraw3  no access right\n");
    // The advice goes to the error output, which leaves the table on standard output free of it.
    // The transmitter held by another program gets no advice here.
    EXPECT_EQ(r.err, std::string("tavrinctl: for a transmitter without access right, ") +
                         kNoAccessText + "\n");
    // Finding out that a transmitter is ready must neither send to it nor read a report from it,
    // and must not leave it open.
    EXPECT_TRUE(free.log().empty());
    EXPECT_FALSE(bus.is_open(0));
}

// What holds a transmitter is named where this user may see it, in the list and in the
// error of a command that needs it, with the way to stop the follow-title service.
TEST_F(CtlTest, TheProgramHoldingATransmitterIsNamed)
{
    HIDHolder service;
    service.pid = 2345;
    service.program = "tavrinctl follow-title";
    // The unit decides whether the way to stop the program is shown. The expected command drops
    // the ending: tavrin-follow-title.service becomes "stop tavrin-follow-title". The second
    // holder has no unit, so its line ends after the process number.
    service.unit = "tavrin-follow-title.service";
    HIDHolder window;
    window.pid = 77;
    window.program = "tavrin";
    bus.hold_by_other(bus.plug_transmitter(Idle()), true, service);
    bus.hold_by_other(bus.plug_transmitter(Idle()), true, window);

    const CtlResult list = Run({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out,
              "DEVICE  PATH         STATE\n"
              "0       emu:hidraw0  held by tavrinctl follow-title (process 2345); stop it with: "
              "systemctl --user stop tavrin-follow-title\n"
              "1       emu:hidraw1  held by tavrin (process 77)\n");

    // Without -d the command takes transmitter 0. That one is held, so the run fails with status
    // 1, the status for device errors, where usage errors give 2.
    const CtlResult tune = Run({"tune", "99"});
    EXPECT_EQ(tune.status, 1);
    EXPECT_EQ(tune.err,
              "tavrinctl: transmitter 0 (emu:hidraw0) is held by tavrinctl follow-title "
              "(process 2345); stop it with: systemctl --user stop tavrin-follow-title\n");
    // A command that only reads needs the transmitter for itself too, and names the holder in the
    // same way.
    const CtlResult status = Run({"-d", "1", "status"});
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.err, "tavrinctl: transmitter 1 (emu:hidraw1) is held by tavrin (process 77)\n");
}

// Another command or follow-title holds the transmitter for a moment: a command waits
// for it, up to --wait seconds (2 by default), looking again meanwhile; a hold that
// outlasts the bound fails with the holder named, after the bound and not before.
TEST_F(CtlTest, AHeldTransmitterIsWaitedForUpToTheBound)
{
    HIDHolder service;
    service.pid = 2345;
    service.program = "tavrinctl follow-title";
    // No unit is set for this holder, so the message ends after the process number. It names
    // emu:hidraw0 for every row, which works because each turn unplugs its transmitter before the
    // next one is plugged in.
    const std::string held =
        "tavrinctl: transmitter 0 (emu:hidraw0) is held by tavrinctl "
        "follow-title (process 2345)\n";
    // The largest unsigned value, far beyond any wait in the table, so the release condition isn't
    // met and the hold outlasts the bound.
    const unsigned kNever = ~0u;
    const struct {
        std::vector<std::string> args;
        unsigned released_ms;  // after the command began to wait
        int status;
        std::string err;
        // Time on the test's clock, not real time. A release at 1900 ms is within the default 2 s
        // and ends the wait at 1900, while a hold without release ends it at 2000. With --wait 0
        // the command must fail without sleeping at all, though the transmitter would be free at
        // 100 ms.
        uint64_t waited_ms;
    } cases[] = {
        {{"tune", "99"}, 300, 0, "", 300},
        {{"tune", "99"}, 1900, 0, "", 1900},
        {{"tune", "99"}, kNever, 1, held, 2000},
        {{"--wait", "0", "tune", "99"}, 100, 1, held, 0},
        {{"--wait=5", "tune", "99"}, 4500, 0, "", 4500},
        {{"power", "off", "--wait", "1"}, kNever, 1, held, 1000},
        {{"rds", "--wait", "3", "hello"}, 2500, 0, "", 2500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const int number = bus.plug_transmitter(Idle());
        const tavrin_emu::TransmitterModel& tx = *bus.transmitter(number);
        bus.hold_by_other(number, true, service);
        // The clock runs on from one row to the next, so the times are measured from here and not
        // from zero.
        const uint64_t start = clock.now_ms();
        // Stands in for sleeping: it moves the test's clock forward and lets go of the transmitter
        // once the row's time has come. The hold can therefore end only while the command waits.
        // It refers to this turn's variables, so each turn installs its own before Run.
        env.sleep = [&](unsigned ms) {
            clock.advance(ms);
            if (clock.now_ms() - start >= c.released_ms)
                bus.hold_by_other(number, false);
        };
        const CtlResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        // An exact match, so the sleeps must add up to precisely the row's time. A change to the
        // length of the waiting steps can break this: steps of 200 ms, for example, would pass
        // over 300 and 1900.
        EXPECT_EQ(clock.now_ms() - start, c.waited_ms);
        // Ties both outcomes together: a run that fails has sent nothing, and a run that succeeds
        // has sent something.
        EXPECT_EQ(SetIds(tx).empty(), c.status != 0) << "sent only once it was free";
        bus.unplug(number);
    }
    // The last transmitter was unplugged above, so status 2 shows that the value of --wait is
    // checked before a transmitter is looked for. Otherwise the run would end with status 1.
    const CtlResult bad = Run({"--wait", "soon", "tune", "99"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.err, testing::HasSubstr("wait must be a number of seconds from 0 to 3600, "
                                            "not 'soon'"));
}

// A held transmitter keeps its number. Were it skipped, the two free ones would be 0 and 1, and
// --device 2 would find nothing instead of the third.
TEST_F(CtlTest, DeviceNumbersAreThoseOfTheList)
{
    const int first = bus.plug_transmitter(Idle());
    bus.hold_by_other(first, true);
    tavrin_emu::TransmitterModel& second = Plug();
    tavrin_emu::TransmitterModel& third = Plug();

    const CtlResult r = Run({"--device", "2", "tune", "99.5"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas within the braces.
    EXPECT_EQ(third.sent(1), (std::vector<std::vector<uint8_t>>{{1, 0x26, 0xDE}}));
    EXPECT_TRUE(second.log().empty());
    EXPECT_TRUE(bus.transmitter(first)->log().empty());
}

// Numbers start at 0, so with one transmitter plugged in, 1 is already too high. The message has a
// singular form for this case; the plural is checked in the next test.
TEST_F(CtlTest, ANumberBeyondTheListNamesTheOneThereIs)
{
    tavrin_emu::TransmitterModel& only = Plug();
    const CtlResult r = Run({"-d", "1", "status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "tavrinctl: there is no transmitter 1; there is only transmitter 0 (see 'tavrinctl "
              "list')\n");
    EXPECT_TRUE(only.log().empty());
}

TEST_F(CtlTest, ATransmitterThatCannotBeOpenedIsExplained)
{
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"tune", "99"}, "tavrinctl: transmitter 0 (emu:hidraw0) is held by another program\n"},
        {{"-d", "1", "tune", "99"},
         std::string("tavrinctl: no access right to transmitter 1 (emu:hidraw1): ") +
             kNoAccessText + "\n"},
        {{"-d", "3", "tune", "99"},
         "tavrinctl: there is no transmitter 3; there are transmitters 0 to 2 (see 'tavrinctl "
         "list')\n"},
    };
    // The rows above count on this order: the held one is 0, the denied one 1 and the ready one 2,
    // which makes 3 the first number that doesn't exist.
    bus.hold_by_other(bus.plug_transmitter(Idle()), true);
    bus.deny_access(bus.plug_transmitter(Idle()), true);
    tavrin_emu::TransmitterModel& ready_one = Plug();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const CtlResult r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(ready_one.log().empty());
}

TEST_F(CtlTest, NoTransmitterIsADeviceError)
{
    // A foreign HID device is present, so the bus is not empty. It must not be taken for a
    // transmitter.
    bus.plug_other(0x046D, 0xC52B, {});
    // Every command here has valid arguments, since a usage error would end with status 2 before
    // the search. "list" belongs to them: an empty list is an error too, and no table heading is
    // printed.
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"status"}, {"tune", "99"}, {"preset", "1", "99"}, {"power", "on"},
        {"leds", "1"}, {"rds", "x"}, {"scan"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const CtlResult r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("tavrinctl: ") + kNoTransmitterText + "\n");
    }
}

// ---- Status

TEST_F(CtlTest, StatusPrintsTheLibrarysDumps)
{
    tavrin_emu::TransmitterConfig config = Idle();
    // The model holds frequencies in units of 0.01 MHz, so 9950 has to come out as 99.50 MHz and
    // 10800 as 108.00 MHz.
    config.freq = 9950;
    config.preset[0] = 8760;
    config.preset[1] = 10800;
    config.power = 100;
    config.freq_sel = 1;
    tavrin_emu::TransmitterModel& tx = Plug(config);

    const CtlResult r = Run({"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Transmitter 0: emu:hidraw0\n"
              "Hardware version: 2/1.0/4E21/2.3\n"
              "Firmware version: 0.9\n"
              "Tavrin information report:\n"
              "  freq      = 99.50 MHz\n"
              "  power     = 100 dBuV\n"
              "  busy      = 00\n"
              "  preset[0] = 87.60 MHz\n"
              "  preset[1] = 108.00 MHz\n"
              "  freq_sel  = 1\n");
    EXPECT_EQ(r.err, "");
    // Looks at sent reports rather than the whole log, because status has to read from the
    // transmitter but must change nothing on it.
    EXPECT_TRUE(SetIds(tx).empty());
}

TEST_F(CtlTest, StatusAsJsonEscapesWhatTheHardwareFieldsHold)
{
    tavrin_emu::TransmitterConfig config = Idle();
    config.versions = {1, 2, 3, '"', 0, 0xAB, 0xCD, 'x', 0xE9};
    config.preset[1] = 10130;
    // Keeps the transmitter busy during the run, so that "busy" is 1. Status reports this at once
    // and does not wait for it to pass, as the commands that change something do.
    config.busy_after_plug_ms = 60000;
    Plug(config);

    const CtlResult r = Run({"status", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\n"
              "  \"device\": 0,\n"
              "  \"path\": \"emu:hidraw0\",\n"
              "  \"firmware\": \"1.2\",\n"
              "  \"fw_major\": 1,\n"
              "  \"fw_minor\": 2,\n"
              "  \"hw_num\": 3,\n"
              "  \"hw_rev1\": \"\\\".\\u0000\",\n"
              "  \"hw_id\": \"ABCD\",\n"
              "  \"hw_rev2\": \"x.\\u00e9\",\n"
              "  \"freq_mhz\": 100.00,\n"
              "  \"power_dbuv\": 115,\n"
              "  \"busy\": 1,\n"
              "  \"preset_mhz\": [0.00, 101.30],\n"
              "  \"freq_sel\": 0\n"
              "}\n");
}

TEST_F(CtlTest, EarlierFirmwareIsReadThroughTheLongInformationReport)
{
    tavrin_emu::TransmitterConfig config = tavrin_emu::earlier_firmware_config();
    // Takes the busy time after plugging in out of the test, so that the runs below start with a
    // transmitter that is ready.
    config.busy_after_plug_ms = 0;
    tavrin_emu::TransmitterModel& tx = Plug(config);

    const CtlResult status = Run({"status"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_THAT(status.out, HasSubstr("Firmware version: 0.5\n"));
    EXPECT_THAT(status.out, HasSubstr("  power     = 115 dBuV\n"));

    const CtlResult tune = Run({"tune", "99.5"});
    EXPECT_EQ(tune.status, 0) << tune.err;
    // The frequency report has the same three bytes as for later firmware; 99.5 MHz is 9950, or
    // 0x26DE.
    EXPECT_EQ(tx.sent(1), (std::vector<std::vector<uint8_t>>{{1, 0x26, 0xDE}}));
}

TEST_F(CtlTest, FeaturesOfLaterFirmwareAreRefusedBeforeAnythingIsSent)
{
    const struct {
        // Each row sets the version just below the one its command needs: 6 for RDS, which starts
        // at 0.7, and 7 for power control and the scan, which start at 0.8.
        uint8_t minor;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {6, {"rds", "x"}, "tavrinctl: this transmitter's firmware 0.6 has no RDS; it needs 0.7 or later\n"},
        {7, {"power", "on"},
         "tavrinctl: this transmitter's firmware 0.7 has no transmit power control; it needs 0.8 or later\n"},
        {7, {"scan", "--data", scratch.file("x.dat")},
         "tavrinctl: this transmitter's firmware 0.7 has no power scan; it needs 0.8 or later\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Leaves the new transmitter as the only one, so that the command, given no -d, meets the
        // firmware of this row.
        bus.unplug_all();
        tavrin_emu::TransmitterConfig config = Idle();
        config.versions[1] = c.minor;
        tavrin_emu::TransmitterModel& tx = Plug(config);
        const CtlResult r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        // Reads are allowed here, since the version has to be fetched before a command can be
        // refused. Only sent reports would be wrong.
        EXPECT_TRUE(SetIds(tx).empty());
    }
}

// ---- RDS

struct RdsCase {
    const char* name;
    std::vector<std::string> args;
    // Rows must fill this in, if only with "", because the fields that follow it are given by
    // position.
    std::string input{};
    // One byte for each character, in Latin-1, whereas the confirmation in the last field is
    // UTF-8: the same é is \xE9 here and \xC3\xA9 there.
    std::string shown;   // what the transmitter shows afterwards
    // The closing report counts even with no text: an empty text takes 1, the short texts take 2,
    // and 96 characters take 3.
    size_t reports;      // report-4 chunks, the closing one included
    std::string out;
};

void PrintTo(const RdsCase& c, std::ostream* os)
{
    *os << c.name;
}

class CtlRds : public CtlTest, public testing::WithParamInterface<RdsCase> {};

TEST_P(CtlRds, SendsTheTextAsTheModeAsks)
{
    const RdsCase& c = GetParam();
    tavrin_emu::TransmitterModel& tx = Plug();
    const CtlResult r = Run(c.args, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(tx.rds_text(), c.shown);
    // Shows that the text was closed, and closed once. The right characters alone would not prove
    // that the transmitter took them as a finished text.
    EXPECT_EQ(tx.rds_texts_completed(), 1);
    EXPECT_EQ(tx.sent(4).size(), c.reports);
}

// Frames are 8 characters wide. Word wrap pads HELLO with three blanks because WORLD no longer
// fits beside it. Scrolling by 4 starts frames at characters 0, 4 and 8 and gives "HELLO WO", "O
// WORLD " and "RLD     ". From input, \r\n counts as one line end and the last one is dropped, so
// "d\n\ne\r\n" becomes "d  e". Literals such as "\xFC" "ber" are split because a hex escape would
// swallow the letters b and e as further digits.
const RdsCase kRdsCases[] = {
    {"wrap_by_default", {"rds", "HELLO", "WORLD"}, "", "HELLO   WORLD   ", 2,
     "RDS text sent (word wrap): HELLO WORLD\n"},
    {"raw", {"rds", "--raw", "HELLO  WORLD"}, "", "HELLO  WORLD", 2,
     "RDS text sent (unchanged): HELLO  WORLD\n"},
    {"scroll", {"rds", "--scroll", "4", "HELLO WORLD"}, "", "HELLO WOO WORLD RLD     ", 2,
     "RDS text sent (scrolling by 4): HELLO WORLD\n"},
    {"standard_input", {"rds", "-"}, "NOW PLAYING\n", "NOW     PLAYING ", 2,
     "RDS text sent (word wrap): NOW PLAYING\n"},
    {"input_lines_become_blanks", {"rds", "--raw", "-"}, "one\ntwo\r\n", "one two", 2,
     "RDS text sent (unchanged): one two\n"},
    {"latin1_and_unknown_characters", {"rds", "--raw", "Caf\xC3\xA9 \xE2\x82\xAC" "5"}, "",
     "Caf\xE9 ?5", 2, "RDS text sent (unchanged): Caf\xC3\xA9 ?5\n"},
    {"accented_words_wrap", {"rds", "\xC3\x84rger \xC3\xBC" "ber \xC3\x96l"}, "",
     "\xC4rger   \xFC" "ber \xD6l ", 2,
     "RDS text sent (word wrap): \xC3\x84rger \xC3\xBC" "ber \xC3\x96l\n"},
    {"96_accented_characters", {"rds", "--raw", repeat("\xC3\xA9", 96)}, "",
     std::string(96, '\xE9'), 3, "RDS text sent (unchanged): " + repeat("\xC3\xA9", 96) + "\n"},
    {"empty_text_clears", {"rds", ""}, "", "", 1, "RDS text sent (word wrap): \n"},
    {"text_after_end_of_options", {"rds", "--raw", "--", "-5 dB"}, "", "-5 dB", 2,
     "RDS text sent (unchanged): -5 dB\n"},
    // A display has no tabs or lines: control characters (C0, DEL, C1) go as blanks, a
    // byte of the C1 range that is not UTF-8 too.
    {"control_characters_become_blanks", {"rds", "--raw", "A\tB\x1b[2J\x7f\xC2\x9B" "C\x9B"}, "",
     "A B [2J  C ", 2, "RDS text sent (unchanged): A B [2J  C \n"},
    {"c1_byte_from_input_becomes_a_blank", {"rds", "--raw", "-"}, "abc\x9B" "def\n", "abc def", 2,
     "RDS text sent (unchanged): abc def\n"},
    // Text of single bytes with Windows-1252's quotation marks and dashes.
    {"windows_1252_from_input", {"rds", "--raw", "-"}, "\x93" "Caf\xE9\x94 \x96 it\x92s\n",
     "\"Caf\xE9\" - it's", 2, "RDS text sent (unchanged): \"Caf\xC3\xA9\" - it's\n"},
    // Accents as combining marks, invisible characters, letters beyond Latin-1.
    {"decomposed_accents_compose", {"rds", "--raw", "A\u030A Beyonce\u0301"}, "",
     "\xC5 Beyonc\xE9", 2, "RDS text sent (unchanged): \u00C5 Beyonc\u00E9\n"},
    {"invisible_characters_leave_no_trace", {"rds", "--raw", "\uFEFFbell\u200Bevil\u200F\u202C"},
     "", "bellevil", 2, "RDS text sent (unchanged): bellevil\n"},
    {"latin_letters_without_their_marks",
     {"rds", "--raw", "Dvo\u0159\u00E1k \u0141\u00F3d\u017A A\u011Fao\u011Flu \u0153uvre"}, "",
     "Dvor\xE1k L\xF3" "dz Agaoglu oeuvre", 2,
     "RDS text sent (unchanged): Dvor\u00E1k L\u00F3dz Agaoglu oeuvre\n"},
    {"96_decomposed_accents", {"rds", "--raw", repeat("e\u0301", 96)}, "", std::string(96, '\xE9'), 3,
     "RDS text sent (unchanged): " + repeat("\xC3\xA9", 96) + "\n"},
    // Five bytes of UTF-8 and one character on the radio each, read whole.
    {"96_letters_with_two_marks_from_input", {"rds", "--raw", "-"}, repeat("e\u0323\u0302", 96) + "\n",
     std::string(96, 'e'), 3, "RDS text sent (unchanged): " + std::string(96, 'e') + "\n"},
    {"input_tabs_and_line_ends_become_blanks", {"rds", "--raw", "-"}, "a\tb\rc\r\nd\n\ne\r\n",
     "a b c d  e", 2, "RDS text sent (unchanged): a b c d  e\n"},
    {"typographic_punctuation_made_plain",
     {"rds", "--raw", "Don\xE2\x80\x99t Stop Me Now \xE2\x80\x93 \xE2\x80\x9CQueen\xE2\x80\x9D\xE2\x80\xA6"}, "",
     "Don't Stop Me Now - \"Queen\"...", 2,
     "RDS text sent (unchanged): Don't Stop Me Now - \"Queen\"...\n"},
};

INSTANTIATE_TEST_SUITE_P(, CtlRds, testing::ValuesIn(kRdsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CtlTest, TextBeyondTwelveFramesIsNamedAsNotSent)
{
    // Two of these words don't fit into 8 characters, so each takes a frame of its own and the
    // thirteenth is left over. With their blanks they come to 82 characters, below the limit of 96
    // that would make this a usage error.
    std::string thirteen_words;
    for (int i = 1; i <= 13; ++i)
        thirteen_words += "WORD" + std::to_string(i) + " ";
    // Scrolling by 1, the twelfth frame starts at the twelfth letter and shows L to S, so of the
    // 21 letters T and U are left. Scrolling by 8, 96 characters fill exactly 12 frames and
    // nothing is reported.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"rds", thirteen_words}, "tavrinctl: the transmitter shows at most 12 frames of 8 "
                                  "characters; not sent: WORD13\n"},
        {{"rds", "--scroll", "1", "ABCDEFGHIJKLMNOPQRSTU"},
         "tavrinctl: the transmitter shows at most 12 frames of 8 characters; not sent: TU\n"},
        {{"rds", "--scroll", "8", std::string(96, 'x')}, ""},
        {{"rds", "Motörhead live in Köln"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        Plug();
        const CtlResult r = Run(c.args);
        // Text that is cut short is still a success: what fits has been sent, and the rest is only
        // named on the error output.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        bus.unplug_all();
    }
}

// A stream that fails as a disk or a closed descriptor does.
class FailingInput : public std::streambuf {
protected:
    // This buffer holds no characters, so the first read already ends up here.
    int_type underflow() override
    {
        // Set right before the throw, as the stream may catch the exception and keep only its bad
        // state. The reason in the expected message, "Input/output error", is the system's text
        // for EIO.
        errno = EIO;
        throw std::ios_base::failure("read failed");
    }
};

TEST_F(CtlTest, AnUnreadableInputSendsNothing)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    FailingInput failing;
    std::istream in(&failing);
    // Takes a stream instead of a string, which is what lets a failing input in.
    const CtlResult r = RunReading({"rds", "-"}, in);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tavrinctl: cannot read the RDS text from standard input: Input/output error\n");
    // The text has to be read completely before the transmitter is touched, since not even a read
    // of its information is logged.
    EXPECT_TRUE(tx.log().empty());
}

// ---- Busy transmitter, failing transmitter

TEST_F(CtlTest, ChangesWaitUntilTheTransmitterIsReady)
{
    tavrin_emu::TransmitterConfig config = Idle();
    config.busy_after_plug_ms = 1500;
    tavrin_emu::TransmitterModel& tx = Plug(config);

    const CtlResult r = Run({"tune", "99.5"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The notice goes to the error output although the run succeeds, so standard output keeps only
    // the confirmation.
    EXPECT_EQ(r.err, "tavrinctl: waiting for the transmitter to be ready...\n");
    ASSERT_EQ(tx.sent(1).size(), 1u);
    // The information read just before the frequency went out said "not busy".
    const auto& log = tx.log();
    // Has to stop the test here, because the next line takes the last but one entry and would
    // reach outside a shorter log.
    ASSERT_GE(log.size(), 2u);
    const auto& before = log[log.size() - 2];
    ASSERT_EQ(before.kind, tavrin_emu::ReportRecord::Get);
    ASSERT_EQ(before.bytes[0], 3);
    // The fifth byte of information report 3 is the busy byte, counting the report's ID as the
    // first.
    EXPECT_EQ(before.bytes[4], 0);
    EXPECT_EQ(log.back().bytes[0], 1);
}

TEST_F(CtlTest, ATransmitterThatStaysBusyIsGivenUp)
{
    tavrin_emu::TransmitterConfig config = Idle();
    // An hour, far longer than the 30 s after which the command gives up.
    config.busy_after_plug_ms = 3600 * 1000;
    tavrin_emu::TransmitterModel& tx = Plug(config);

    const CtlResult r = Run({"leds", "1"});
    EXPECT_EQ(r.status, 1);
    // Only the end is compared, which leaves room for output before it, such as the notice that
    // the command is waiting.
    EXPECT_THAT(r.err, EndsWith("tavrinctl: the transmitter stayed busy (busy byte 01) for 30 s\n"));
    EXPECT_TRUE(SetIds(tx).empty());
}

TEST_F(CtlTest, ARefusedReportEndsWithTheLibrarysErrorText)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    // Makes the transmitter refuse report 1, the frequency. The refusal is not set again below, so
    // it must last for both runs.
    tx.fail_set(1);
    const std::string failure =
        "tavrinctl: cannot set the frequency: USB SetFeatureReport failed: Broken pipe (error 32)\n";

    // Catches what the process itself writes to standard output, which is separate from the output
    // that Run collects in its result. Both runs have to lie between this call and the one that
    // fetches the text and ends the capture.
    testing::internal::CaptureStdout();
    const CtlResult quiet = Run({"tune", "99.5"});
    const CtlResult verbose = Run({"-v", "tune", "99.5"});
    const std::string process_stdout = testing::internal::GetCapturedStdout();

    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, failure);
    EXPECT_EQ(verbose.status, 1);
    EXPECT_EQ(verbose.out, "");
    // With -v the transport's line comes first and carries no "tavrinctl: " in front. Its size of
    // 3 is the report's ID plus the two bytes of the frequency.
    const std::string transport_line = "HidD_SetFeature(id=1, size=3) => err=";
    EXPECT_THAT(verbose.err, StartsWith(transport_line));
    EXPECT_THAT(verbose.err, EndsWith(failure));
    // Neither run let the transport's lines reach the process's standard output.
    EXPECT_EQ(process_stdout, "");
}

}  // namespace
