// The requests of tavrinctl serve on any input: the first byte picks the method and
// the resource, the rest is the JSON body, also taken as the Host, Origin and --listen
// values. A request is either refused with 400, 404 or 405 and a reason, or read into a
// call whose values are all inside what the transmitter takes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "command_line.h"
#include "serve_api.h"
#include "serve_guard.h"
#include "tavrin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > tavrinctl::kMaxRequestBody + 1)
        return 0;
    static const char* const paths[] = {
        "/api/state", "/api/tune", "/api/preset", "/api/preset/tune",
        "/api/power", "/api/rds",  "/api/scan",   "/api/scan/tune",
        "/api/",      "/"};
    const char* method = (data[0] & 0x80) ? "GET" : (data[0] & 0x40) ? "PUT" : "POST";
    const std::string path = paths[(data[0] & 0x3F) % (sizeof paths / sizeof paths[0])];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

    const tavrinctl::ApiParse parse = tavrinctl::parse_api_call(method, path, body);
    if (!parse.call) {
        if ((parse.status != 400 && parse.status != 404 && parse.status != 405) ||
            parse.reason.empty())
            std::abort();
    } else {
        const tavrinctl::ApiCall& c = *parse.call;
        const bool needs_frequency =
            c.kind == tavrinctl::ApiCall::kTune || c.kind == tavrinctl::ApiCall::kStorePreset;
        if (needs_frequency && (c.frequency < TAVRIN_FREQ_MIN || c.frequency > TAVRIN_FREQ_MAX))
            std::abort();
        if (c.kind == tavrinctl::ApiCall::kStep &&
            (c.steps == 0 || c.steps < -tavrinctl::kMaxSteps || c.steps > tavrinctl::kMaxSteps))
            std::abort();
        const bool needs_preset =
            c.kind == tavrinctl::ApiCall::kStorePreset || c.kind == tavrinctl::ApiCall::kTunePreset;
        if (needs_preset && c.preset != 1 && c.preset != 2)
            std::abort();
        if (c.power > TAVRIN_POWER_MAX || c.text.size() > TAVRIN_RDS_MAX_CHARS ||
            c.text.find('\0') != std::string::npos)
            std::abort();
    }

    // A Host taken names its port; an Origin taken is the page of that Host, or none.
    if (tavrinctl::host_allowed(body, 8780, "carpi") &&
        body.compare(body.size() < 5 ? 0 : body.size() - 5, 5, ":8780") != 0)
        std::abort();
    if (tavrinctl::origin_allowed(body, "127.0.0.1:8780") && !body.empty() &&
        body.size() != std::string("http://127.0.0.1:8780").size())
        std::abort();
    try {
        const tavrinctl::ListenAddress a = tavrinctl::parse_listen_address(body);
        if (a.port > 65535 || a.host.empty())
            std::abort();
    } catch (const tavrinctl::UsageError& e) {
        if (e.message.empty())
            std::abort();
    }
    if (tavrinctl::token_matches(body, "00112233445566778899aabbccddeeff") !=
        (body == "00112233445566778899aabbccddeeff"))
        std::abort();
    return 0;
}
