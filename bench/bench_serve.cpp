// tavrinctl serve's costs, with the server in this process on an emulated transmitter
// and libsoup's client speaking to it over the loopback. Prints key=value lines; usage:
// bench_serve RUNS
//   tune_ms, tune_max_ms  from the start of a POST /api/tune to report 1 on the wire,
//                         the median and the slowest of RUNS
//   page_bytes            the page's body as a browser first loads it
//   first_load_bytes      all a first load transfers: the page, /api/state and the
//                         first event of /api/events, with their headers
#include <libsoup/soup.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ctl.h"
#include "emulated_bus.h"

namespace {

double now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string read_all(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// The bytes of a message's headers as they travel: "Name: value\r\n" each, the status
// line and the blank line.
size_t header_bytes(SoupMessageHeaders* headers)
{
    size_t bytes = 20;
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value))
        bytes += std::string(name).size() + std::string(value).size() + 4;
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    char dir[] = "/tmp/bench-serve-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    setenv("XDG_STATE_HOME", dir, 1);
    unsetenv("STATE_DIRECTORY");

    tavrin_emu::SystemClock clock;
    tavrin_emu::EmulatedBus bus(clock);
    tavrin_emu::TransmitterConfig config;
    config.busy_after_plug_ms = 0;
    bus.plug_transmitter(config);
    std::atomic<double> report1{0};
    bus.after_exchange = [&](int, const tavrin_emu::ReportRecord& r) {
        if (r.kind == tavrin_emu::ReportRecord::Set && !r.bytes.empty() && r.bytes[0] == 1)
            report1 = now_ms();
    };
    std::atomic<bool> stop{false};
    std::promise<std::string> listening;
    tavrinctl::Environment env;
    env.platform = &bus;
    env.stop_requested = [&] { return stop.load(); };
    env.serve_started = [&](const std::string& url) { listening.set_value(url); };
    std::ostringstream out, err;
    std::istringstream in;
    std::thread server([&] {
        const char* args[] = {"tavrinctl", "serve", "--listen", "127.0.0.1:0", nullptr};
        tavrinctl::tavrinctl_main(4, const_cast<char**>(args), in, out, err, env);
    });
    std::string url = listening.get_future().get();
    url.pop_back();
    std::string token = read_all(std::string(dir) + "/tavrin/web-token");
    token.pop_back();
    const std::string auth = "Bearer " + token;

    SoupSession* session = soup_session_new();
    const auto send = [&](const char* method, const std::string& path, const std::string& body,
                          size_t* bytes) {
        SoupMessage* msg = soup_message_new(method, (url + path).c_str());
        soup_message_headers_replace(soup_message_get_request_headers(msg), "Authorization",
                                     auth.c_str());
        if (!body.empty()) {
            GBytes* b = g_bytes_new(body.data(), body.size());
            soup_message_set_request_body_from_bytes(msg, "application/json", b);
            g_bytes_unref(b);
        }
        GBytes* answer = soup_session_send_and_read(session, msg, nullptr, nullptr);
        if (bytes)
            *bytes = (answer ? g_bytes_get_size(answer) : 0) +
                     header_bytes(soup_message_get_response_headers(msg));
        if (answer)
            g_bytes_unref(answer);
        const unsigned status = soup_message_get_status(msg);
        g_object_unref(msg);
        return status;
    };

    std::vector<double> times;
    for (int i = 0; i < runs + 2; ++i) {
        report1 = 0;
        const double t0 = now_ms();
        const std::string body =
            std::string("{\"frequency\": \"") + (i % 2 ? "98.70" : "101.30") + "\"}";
        if (send("POST", "/api/tune", body, nullptr) != 200)
            return 1;
        // The first two warm the connection up.
        if (i >= 2 && report1 > 0)
            times.push_back(report1 - t0);
    }

    size_t page = 0, state = 0;
    send("GET", "/", "", &page);
    send("GET", "/api/state", "", &state);
    // The first event is the state again, with "data: " and a blank line.
    const size_t first_event = state + 8;
    // The body alone, as the browser counts the page's weight.
    SoupMessage* msg = soup_message_new("GET", (url + "/").c_str());
    GBytes* answer = soup_session_send_and_read(session, msg, nullptr, nullptr);
    const size_t page_body = answer ? g_bytes_get_size(answer) : 0;
    if (answer)
        g_bytes_unref(answer);
    g_object_unref(msg);
    g_object_unref(session);

    stop = true;
    server.join();
    std::sort(times.begin(), times.end());
    std::printf("tune_ms=%.3f\ntune_max_ms=%.3f\npage_bytes=%zu\nfirst_load_bytes=%zu\n",
                times.empty() ? -1.0 : times[times.size() / 2], times.empty() ? -1.0 : times.back(),
                page_body, page + state + first_event);
    const std::string cleanup = std::string("rm -rf ") + dir;
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
