// Who may use tavrinctl serve: the secret token and the file it lives in, the check of
// the token in constant time, the checks of Host and Origin that keep other sites and
// DNS rebinding out, and the slow-down and rate bounds per client address. Pure
// functions and small records, so that they are tested without a server.
#ifndef TAVRIN_TAVRINCTL_SERVE_GUARD_H
#define TAVRIN_TAVRINCTL_SERVE_GUARD_H

#include <cstdint>
#include <map>
#include <string>

namespace tavrinctl {

// Bytes of randomness in a token: 128 bits, written as 32 hexadecimal digits.
constexpr size_t kTokenBytes = 16;

// The directory of the token: the system unit's state directory ($STATE_DIRECTORY),
// else $XDG_STATE_HOME/tavrin, else ~/.local/state/tavrin.
std::string serve_state_dir();

// The token kept in `dir`/web-token, made (from the system's random source) and written
// with mode 0600 when there is none yet. Throws Failure when it can be neither read nor
// made, or when the file holds something else than a token.
std::string load_or_make_token(const std::string& dir);

// Whether `given` is `token`, in a time that does not depend on where they differ.
bool token_matches(const std::string& given, const std::string& token);

// What the server answers to, from --listen: its address and port.
struct ListenAddress {
    std::string host;  // an IP address: 127.0.0.1, 0.0.0.0, ::1
    unsigned port;
};
// "127.0.0.1:8780", "[::1]:8780", "0.0.0.0:8780", port 0 for any free one; throws
// UsageError otherwise.
ListenAddress parse_listen_address(const std::string& text);

// Whether a request's Host header names this server: an IP address literal or
// "localhost", or this machine's own name (`host_name`, also with ".local"), with the
// server's port. Any other name is refused, so that a name an attacker's DNS points at
// this machine (DNS rebinding) gets nowhere.
bool host_allowed(const std::string& host_header, unsigned port, const std::string& host_name);

// Whether an Origin header (empty when the request has none, as from curl) is the page
// of this server, "http://" and the request's own Host.
bool origin_allowed(const std::string& origin, const std::string& host_header);

// Wrong tokens and the rate of requests, per client address. Times in milliseconds.
class ClientBounds {
public:
    // Requests a client may make in a burst, and how many come back per second.
    static constexpr unsigned kBurst = 40;
    static constexpr unsigned kPerSecond = 10;
    // The wait before answering the n-th wrong token in a row: 250 ms doubled each
    // time, at most 8 s.
    static unsigned wrong_token_delay_ms(unsigned n);

    // Whether a request now is within the client's rate; counts it.
    bool take_request(const std::string& client, uint64_t now_ms);
    // A wrong or missing token: the wait before its 401.
    unsigned wrong_token(const std::string& client);
    // The right token: the count of wrong ones starts again.
    void right_token(const std::string& client);

private:
    struct Client {
        double tokens = kBurst;
        uint64_t last_ms = 0;
        unsigned wrong = 0;
    };
    // Forgets clients when there are many, so that a flood of addresses cannot grow it.
    Client& client(const std::string& address);
    std::map<std::string, Client> clients_;
};

}  // namespace tavrinctl

#endif
