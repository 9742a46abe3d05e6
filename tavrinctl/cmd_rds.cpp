// rds: a text from the command line or standard input, checked and made Latin-1 before
// the transmitter is opened, then sent as the transmitter's frames of 8 characters.
#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

#include "session.h"
#include "values.h"

namespace tavrinctl {

namespace {

// How the text is cut into frames: unchanged, scrolling by `step`, else word wrap.
struct RdsMode {
    bool raw = false;
    unsigned step = 0;
};

RdsMode rds_mode(const CommandLine& cl)
{
    int modes = 0;
    for (const char* mode : {"wrap", "scroll", "raw"})
        modes += cl.has(mode) ? 1 : 0;
    if (modes > 1)
        throw UsageError{"choose one of --wrap, --scroll and --raw"};
    RdsMode mode;
    mode.raw = cl.has("raw");
    if (cl.has("scroll")) {
        const auto n = parse_uint(cl.value("scroll"), TAVRIN_RDS_MAX_CHARS);
        if (!n || *n == 0)
            throw UsageError{"scroll step must be from 1 to 96, not " + quoted(cl.value("scroll"))};
        mode.step = *n;
    }
    return mode;
}

// Standard input of `rds -`, read no further than 96 characters can take: four bytes
// of UTF-8 each, room for three combining marks or invisible characters on each (which
// the radio does not count), and a line end. More is too long however much follows, so
// that `yes | tavrinctl rds -` ends.
std::string read_rds_input(Session& s)
{
    constexpr size_t kMaxInputBytes = TAVRIN_RDS_MAX_CHARS * 4 * 4 + 2;
    std::string text(kMaxInputBytes + 1, '\0');
    errno = 0;
    s.in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(s.in.gcount()));
    if (s.in.bad() || (s.env.input_error && s.env.input_error())) {
        const int error = errno;
        throw Failure{std::string("cannot read the RDS text from standard input") +
                      (error ? std::string(": ") + std::strerror(error) : "")};
    }
    if (text.size() > kMaxInputBytes)
        throw UsageError{format("RDS text from standard input is longer than %zu characters",
                                TAVRIN_RDS_MAX_CHARS)};
    return text;
}

// Why a text is too long: counted as the user sees it, or, where that count fits, the
// character that grows on the radio ("..." for the ellipsis, "oe" for the ligature).
std::string too_long_for_the_radio(const std::vector<RadioCharacter>& characters, size_t sent)
{
    size_t seen = 0;
    const RadioCharacter* grows = nullptr;
    for (const RadioCharacter& c : characters) {
        seen += c.sent.empty() ? 0 : 1;
        if (!grows && c.sent.size() > 1)
            grows = &c;
    }
    if (seen > TAVRIN_RDS_MAX_CHARS || !grows)
        return format("RDS text has %zu characters; at most %zu are allowed", seen,
                      TAVRIN_RDS_MAX_CHARS);
    return format(
        "RDS text of %zu characters grows to %zu on the radio, which shows \"%s\" as "
        "\"%s\"; at most %zu are allowed",
        seen, sent, grows->typed.c_str(), grows->sent.c_str(), TAVRIN_RDS_MAX_CHARS);
}

// The text as the transmitter gets it: the words joined by blanks, or standard input
// for "-"; line ends and other control characters become blanks, since a display has
// no lines or tabs; Latin-1.
std::string rds_text_argument(Session& s)
{
    const std::vector<std::string>& args = s.cl.args;
    std::string text;
    if (args.size() == 1 && args[0] == "-") {
        text = read_rds_input(s);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    } else {
        for (size_t i = 0; i < args.size(); ++i)
            text += (i ? " " : "") + args[i];
    }
    // The library takes a C string: a NUL would end the text there, unseen.
    if (text.find('\0') != std::string::npos)
        throw UsageError{"RDS text has a NUL byte, which cannot be sent"};
    // "\r\n" is one line end, so one blank.
    std::string flat;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            flat += text[i];
    const std::vector<RadioCharacter> characters = radio_characters(controls_to_spaces(flat));
    std::string latin1;
    for (const RadioCharacter& c : characters)
        latin1 += c.sent;
    if (latin1.size() > TAVRIN_RDS_MAX_CHARS)
        throw UsageError{too_long_for_the_radio(characters, latin1.size())};
    return latin1;
}

// Word wrap (step 0) and scrolling stop at 12 frames: what found no frame is named,
// so that a long text is not taken for sent whole.
void tell_what_found_no_frame(Session& s, const std::string& text, unsigned step)
{
    const std::string unsent = rds_fit(text, false, step).unsent;
    if (!unsent.empty())
        s.err << "tavrinctl: " << kRdsNotSent << shown_text(unsent) << "\n";
}

}  // namespace

void check_rds_options(const CommandLine& cl)
{
    rds_mode(cl);
}

int run_rds(Session& s)
{
    const RdsMode mode = rds_mode(s.cl);
    const std::string text = rds_text_argument(s);
    s.prepare();
    s.wait_until_ready();
    int result;
    std::string how;
    if (mode.raw) {
        result = s.call([&] { return tavrin_set_rds_str(text.c_str()); });
        how = "unchanged";
    } else if (mode.step) {
        const int step = static_cast<int>(mode.step);
        result = s.call([&] { return tavrin_set_rds_scroll(text.c_str(), step); });
        how = format("scrolling by %u", mode.step);
    } else {
        result = s.call([&] { return tavrin_set_rds_wrap(text.c_str()); });
        how = "word wrap";
    }
    if (result != 0)
        s.fail("cannot send the RDS text");
    s.out << "RDS text sent (" << how << "): " << shown_text(text) << "\n";
    if (!mode.raw)
        tell_what_found_no_frame(s, text, mode.step);
    return kExitOk;
}

}  // namespace tavrinctl
