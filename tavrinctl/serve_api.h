// The JSON API of tavrinctl serve, apart from HTTP: what a request asks for, read and
// checked with the commands' own value checks before anything is opened
// (parse_api_call, a pure function that the fuzz target drives), and the transmitter's
// side, which opens the transmitter for each request and closes it after, so that the
// window, the commands and follow-title find it free between requests.
#ifndef TAVRIN_TAVRINCTL_SERVE_API_H
#define TAVRIN_TAVRINCTL_SERVE_API_H

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "ctl.h"

namespace tavrinctl {

// The largest request body taken; anything bigger is refused before it is read.
constexpr size_t kMaxRequestBody = 4096;
// Tuning by steps goes by the window's increment, 0.05 MHz, at most this many at once.
constexpr int kMaxSteps = 40;

struct ApiCall {
    enum Kind { kState, kTune, kStep, kStorePreset, kTunePreset, kPower, kRds, kScan, kScanTune };
    Kind kind = kState;
    uint16_t frequency = 0;  // in 10 kHz: kTune, kStorePreset
    int steps = 0;           // kStep
    unsigned preset = 0;     // 1 or 2: kStorePreset, kTunePreset
    uint8_t power = 0;       // dBuV: kPower
    std::string text;        // Latin-1, at most 96 characters: kRds
    bool wrap = true;        // kRds: word wrap, else the text unchanged
};

// A request read: the call, or the HTTP status and the plain reason for refusing it.
struct ApiParse {
    std::optional<ApiCall> call;
    unsigned status = 0;
    std::string reason;
};

// Reads "METHOD /api/..." with its JSON body. Statuses: 404 for an unknown resource,
// 405 for a method it does not take, 400 for a body or value that is not right.
ApiParse parse_api_call(const std::string& method, const std::string& path,
                        const std::string& body);

struct ApiReply {
    unsigned status;
    std::string content_type;
    std::string body;
};

// A plain-text answer: a refusal and its reason.
ApiReply plain_reply(unsigned status, const std::string& reason);

class TransmitterApi {
public:
    // `cl` is serve's command line (--verbose), `device` the transmitter's number; the
    // scan's data file is written to `scan_data`.
    TransmitterApi(const CommandLine& cl, unsigned device, const Environment& env,
                   std::string scan_data);

    // Runs a call; the reply carries the state afterwards as JSON.
    ApiReply run(const ApiCall& call);
    // Reads the transmitter's state, also a running power scan's progress and, at its
    // end, its result; returns the state as JSON.
    std::string refresh();
    // The state as last read, without asking the transmitter.
    std::string state_json() const;
    bool scanning() const { return scan_.running; }

private:
    struct Scan {
        bool running = false;
        float progress_mhz = 0;
        std::string recommended;  // "97.30"; empty until a scan has ended well
        uint16_t recommended_count = 0;
        std::string error;
        std::vector<std::vector<unsigned>> points;  // 10 kHz, level, smoothed level
    };
    struct State {
        bool connected = false;
        std::string reason;  // why not connected
        std::string path;
        unsigned fw_major = 0, fw_minor = 0;
        unsigned frequency = 0, power = 0, busy = 0;
        unsigned preset[2] = {0, 0};
    };

    // Opens the transmitter as command `row` of the table would (with its firmware
    // need), runs `action`, closes it; the reply has the state or why it failed.
    template <class Action>
    ApiReply with_transmitter(const char* row, Action action);
    void read_state(class Session& s);
    void advance_scan(class Session& s);
    void finish_scan(class Session& s);

    CommandLine cl_;
    unsigned device_;
    const Environment& env_;
    std::string scan_data_;
    std::istringstream no_input_;
    std::ostringstream sink_;
    State state_;
    Scan scan_;
    std::string rds_text_;  // UTF-8, as last sent from here
    bool rds_wrap_ = true;
};

}  // namespace tavrinctl

#endif
