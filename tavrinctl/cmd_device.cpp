// The commands of the transmitter itself: which transmitters there are, what state one
// is in, and the settings that one report each changes (frequency, preset, power, LEDs).
#include <ostream>
#include <vector>

#include "session.h"
#include "tavrin_devices.h"
#include "values.h"

namespace tavrinctl {

using tavrin::Access;
using tavrin::Transmitter;

namespace {

// Lists the transmitters, prints the state of one, or changes a single setting. The setting
// commands share an order: check the arguments, then prepare, wait until ready, make one library
// call through s.call and confirm on s.out. Wrong arguments are thrown as UsageError before the
// session is prepared, and the code after s.fail counts on it not returning. Frequencies travel as
// whole hundredths of a MHz, so 98.7 is 9870; this function supplies them to run_tune and
// run_preset and words a number out of range differently from text that is no number.
uint16_t frequency_argument(const std::string& text)
{
    const auto count = parse_frequency(text);
    if (count)
        return *count;
    if (is_frequency_number(text))
        throw UsageError{"frequency " + quoted(text) +
                         " is out of range; it must be from 87.50 to 108.00 (MHz)"};
    throw UsageError{quoted(text) +
                     " is not a frequency; give it in MHz from 87.50 to 108.00 (98.7 or 98,7)"};
}

}  // namespace

// Works from the search result alone, without s.prepare(), so it can also list transmitters that
// may not be opened.
int run_list(Session& s)
{
    const std::vector<Transmitter> found = tavrin::find_transmitters();
    if (found.empty())
        throw Failure{no_transmitter_message()};
    // Starts at the length of the heading PATH, so the column is never narrower than its title,
    // and grows to the longest path.
    size_t width = 4;
    for (const Transmitter& t : found)
        width = t.path.size() > width ? t.path.size() : width;
    s.out << format("DEVICE  %-*s  STATE\n", static_cast<int>(width), "PATH");
    bool denied = false;
    for (size_t i = 0; i < found.size(); ++i) {
        s.out << format("%-6zu  %-*s  %s\n", i, static_cast<int>(width), found[i].path.c_str(),
                        tavrin::describe(found[i]).c_str());
        // Remembered here so that the advice is printed once after the table, however many entries
        // were denied; the command still succeeds.
        denied = denied || found[i].access == Access::NoPermission;
    }
    if (denied)
        s.err << "tavrinctl: for a transmitter without access right, " << tavrin::no_access_advice() << "\n";
    return kExitOk;
}

// There is no wait_until_ready here, unlike in the setting commands, so a busy transmitter can be
// reported as busy.
int run_status(Session& s)
{
    s.prepare();
    tavrin_info info{};
    if (s.call([&] { return tavrin_get_info(&info); }) != 0)
        s.fail("cannot read the transmitter's state");
    const tavrin_versions& v = s.versions();
    if (!s.cl.has("json")) {
        s.out << format("Transmitter %u: %s\n", s.device, s.device_path().c_str());
        s.out << printed_by([&] { tavrin_show_versions(&v); });
        s.out << printed_by([&] { tavrin_show_info(&info); });
        return kExitOk;
    }
    // The revision is two characters without a terminator, so the string is built from them one by
    // one: '1' and '2' give 1.2.
    const auto pair = [](const char c[2]) { return std::string{c[0], '.', c[1]}; };
    s.out << "{\n"
          << format("  \"device\": %u,\n", s.device)
          << "  \"path\": " << json_string(s.device_path()) << ",\n"
          << format("  \"firmware\": \"%u.%u\",\n", v.fw_major, v.fw_minor)
          << format("  \"fw_major\": %u,\n  \"fw_minor\": %u,\n", v.fw_major, v.fw_minor)
          << format("  \"hw_num\": %u,\n", v.hw_num)
          << "  \"hw_rev1\": " << json_string(pair(v.hw_rev1)) << ",\n"
          << format("  \"hw_id\": \"%02X%02X\",\n", v.hw_id[0], v.hw_id[1])
          << "  \"hw_rev2\": " << json_string(pair(v.hw_rev2)) << ",\n"
          << format("  \"freq_mhz\": %.2f,\n", info.freq / 100.0)
          << format("  \"power_dbuv\": %u,\n", info.power)
          << format("  \"busy\": %u,\n", info.busy)
          << format("  \"preset_mhz\": [%.2f, %.2f],\n", info.preset[0] / 100.0,
                    info.preset[1] / 100.0)
          << format("  \"freq_sel\": %u\n", info.freq_sel) << "}\n";
    return kExitOk;
}

int run_tune(Session& s)
{
    const uint16_t count = frequency_argument(s.cl.args[0]);
    s.prepare();
    s.wait_until_ready();
    // A return of 0.0f means failure here, not 0 as success as with tavrin_set_power. The message
    // below prints the requested value.
    if (s.call([&] { return tavrin_set_frequency(count / 100.0f); }) == 0.0f)
        s.fail("cannot set the frequency");
    s.out << format("Frequency set to %.2f MHz\n", count / 100.0);
    return kExitOk;
}

int run_preset(Session& s)
{
    // The limit of 2 is parse_uint's, but 0 would pass it, so it is refused separately; otherwise
    // *slot - 1 below would wrap around.
    const auto slot = parse_uint(s.cl.args[0], 2);
    if (!slot || *slot == 0)
        throw UsageError{"preset must be 1 or 2, not " + quoted(s.cl.args[0])};
    const uint16_t count = frequency_argument(s.cl.args[1]);
    s.prepare();
    s.wait_until_ready();
    // Presets are numbered 1 and 2 for the user but 0 and 1 for the library.
    if (s.call([&] { return tavrin_set_preset(*slot - 1, count / 100.0f); }) <= 0.0f)
        s.fail(format("cannot store preset %u", *slot));
    s.out << format("Preset %u set to %.2f MHz\n", *slot, count / 100.0);
    return kExitOk;
}

int run_power(Session& s)
{
    // Level 0 is valid and means off, so the test below asks whether there is a value, not whether
    // it is nonzero.
    const auto dbuv = parse_power(s.cl.args[0]);
    if (!dbuv)
        throw UsageError{"power must be on, off or a level from 0 to 120 (dBuV), not " +
                         quoted(s.cl.args[0])};
    s.prepare();
    s.wait_until_ready();
    if (s.call([&] { return tavrin_set_power(*dbuv); }) != 0)
        s.fail("cannot set the transmit power");
    if (*dbuv == 0)
        s.out << "Transmitter off (0 dBuV)\n";
    else
        s.out << format("Transmit power set to %u dBuV\n", *dbuv);
    return kExitOk;
}

int run_leds(Session& s)
{
    // The limit of 255 is what keeps the cast to uint8_t below from losing bits.
    const auto byte = parse_uint(s.cl.args[0], 255, true);
    if (!byte)
        throw UsageError{"LED byte must be from 0 to 255 (or 0x00 to 0xFF, 0b0 to 0b11111111), "
                         "not " + quoted(s.cl.args[0])};
    s.prepare();
    s.wait_until_ready();
    if (s.call([&] { return tavrin_set_leds(static_cast<uint8_t>(*byte)); }) != 0)
        s.fail("cannot set the LEDs");
    s.out << format("LEDs set to 0x%02X\n", *byte);
    return kExitOk;
}

}  // namespace tavrinctl
