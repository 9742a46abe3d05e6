// tavrinctl's readers of argument values, and its command line, on any text: a value
// taken is always inside its range, a JSON string is one well-formed literal, and a
// command line is read or refused with a message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned max = data[0] * 37u;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    if (auto f = tavrinctl::parse_frequency(text); f && (*f < 8750 || *f > 10800))
        std::abort();
    for (bool prefixes : {false, true})
        if (auto v = tavrinctl::parse_uint(text, max, prefixes); v && *v > max)
            std::abort();
    if (auto p = tavrinctl::parse_power(text); p && *p > 120)
        std::abort();

    const std::string json = tavrinctl::json_string(text);
    if (json.size() < 2 || json.front() != '"' || json.back() != '"')
        std::abort();
    for (size_t i = 1; i + 1 < json.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(json[i]);
        if (c < 0x20)
            std::abort();
        if (c == '\\')
            ++i;  // the escaped character
        else if (c == '"')
            std::abort();
    }

    // The same text as a command line: arguments split at NUL bytes.
    std::vector<std::string> args{"tavrinctl"};
    args.emplace_back();
    for (char c : text) {
        if (c == '\0')
            args.emplace_back();
        else
            args.back() += c;
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    try {
        const tavrinctl::CommandLine cl = tavrinctl::parse_command_line(static_cast<int>(args.size()), argv.data());
        if (const tavrinctl::Command* c = tavrinctl::find_command(cl.command))
            tavrinctl::check_options_belong(cl, *c);
    } catch (const tavrinctl::UsageError& e) {
        if (e.message.empty())
            std::abort();
    }
    return 0;
}
