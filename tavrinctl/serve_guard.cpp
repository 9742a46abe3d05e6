// The token, the checks of Host and Origin, and the bounds per client of tavrinctl serve.
#include "serve_guard.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "command_line.h"
#include "files.h"
#include "session.h"
#include "values.h"

namespace tavrinctl {

namespace {

// These names and limits have no effect on a token already handed out, but a changed file name
// leaves the old token unread and a new one is made.
constexpr char kTokenFile[] = "web-token";
constexpr size_t kMaxClients = 1024;

// Takes lower-case digits only, the form random_token writes, so that a token has just one
// spelling.
bool is_hex_token(const std::string& text)
{
    if (text.size() != kTokenBytes * 2)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Draws 16 bytes and writes each as two digits, 32 in all, which is the length is_hex_token asks
// for.
std::string random_token()
{
    unsigned char bytes[kTokenBytes];
    size_t got = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // from `got` until the array is full.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Failure{std::string("cannot make the access token: ") + std::strerror(errno)};
        got += static_cast<size_t>(n);
    }
    std::string token;
    // The zero padding keeps the length fixed: a byte of 10 becomes "0a", where "a" alone would
    // make a token that read_token refuses.
    for (unsigned char b : bytes)
        token += format("%02x", b);
    return token;
}

// Makes the directories of `dir` that are missing, each for this user alone.
void make_private_dirs(const std::string& dir)
{
    // Starts at 1 so that the leading slash is not taken for an empty name. For "/a/b" it makes
    // "/a" at 2 and "/a/b" at 4, parents first. A part that exists already is passed over with its
    // mode unchanged.
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/')
            continue;
        const std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw Failure{"cannot create the directory '" + part + "': " + std::strerror(errno)};
    }
}

std::string read_token(int fd, const std::string& path)
{
    // Room for 32 digits, a newline and one byte more. A longer file fills all 34 bytes and still
    // has at least 33 after the newline is dropped, so it is refused rather than cut down to a
    // token.
    char buf[kTokenBytes * 2 + 2];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0)
        throw Failure{"cannot read the access token '" + path + "': " + std::strerror(errno)};
    std::string text(buf, static_cast<size_t>(n));
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!is_hex_token(text))
        throw Failure{"the access token file '" + path +
                      "' holds no token; remove it, and "
                      "a new one is made (the phone then needs the new link)"};
    return text;
}

bool is_ipv4(const std::string& text)
{
    unsigned parts = 0;
    size_t i = 0;
    // The bound is <= so that a text ending in a dot gets one more pass: "1.2.3." comes back with
    // i at the end, finds no digits and is refused. An empty text fails in the same way.
    while (i <= text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9')
            ++j;
        if (j == i || j - i > 3 || !parse_uint(text.substr(i, j - i), 255))
            return false;
        ++parts;
        if (j == text.size())
            break;
        if (text[j] != '.')
            return false;
        i = j + 1;
    }
    // "1.2.3" and "1.2.3.4.5" get through the loop with 3 and 5 parts, and are refused only here.
    return parts == 4;
}

// Looks at the length and the characters and asks for a colon; it does not check how the groups
// are arranged. Brackets must be taken off first, as they are not among the characters allowed.
bool is_ipv6(const std::string& text)
{
    if (text.empty() || text.size() > 45)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
              c == ':' || c == '.'))
            return false;
    return text.find(':') != std::string::npos;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::string serve_state_dir()
{
    if (const std::string unit = unit_directory("STATE_DIRECTORY"); !unit.empty())
        return unit;
    if (const std::string xdg = absolute_path_from_env("XDG_STATE_HOME"); !xdg.empty())
        return xdg + "/tavrin";
    const std::string home = absolute_path_from_env("HOME");
    if (home.empty())
        throw Failure{"cannot find the directory of the access token: HOME is not set"};
    return home + "/.local/state/tavrin";
}

std::string load_or_make_token(const std::string& dir)
{
    const std::string path = dir + "/" + kTokenFile;
    // With O_NOFOLLOW a symbolic link in the token's place makes open fail with an error other
    // than ENOENT, so it is reported below and not replaced.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        struct stat st {};
        // A mode such as 0644 leaves 044 under the mask, so the file is narrowed to its owner.
        // This goes through the descriptor, and so reaches the very file that is read next.
        if (fstat(fd, &st) == 0 && (st.st_mode & 077) != 0)
            fchmod(fd, 0600);
        // read_token throws on a bad file, and the descriptor has no owner that would close it, so
        // both ways out do.
        try {
            const std::string token = read_token(fd, path);
            close(fd);
            return token;
        } catch (...) {
            close(fd);
            throw;
        }
    }
    // Only a file that does not exist leads to a new token. After any other error a new one would
    // replace a token that clients may still be using.
    if (errno != ENOENT)
        throw Failure{"cannot read the access token '" + path + "': " + std::strerror(errno)};
    make_private_dirs(dir);
    const std::string token = random_token();
    // Written beside and renamed, so that no reader ever sees half a token.
    const std::string part = path + ".new";
    // A file left by an earlier run that was cut short would make the O_EXCL open fail.
    unlink(part.c_str());
    fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Failure{"cannot write the access token '" + part + "': " + std::strerror(errno)};
    const std::string line = token + "\n";
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // Kept now, because the close below may set errno itself.
    const int error = errno;
    // close stands first so that it runs whatever write returned. The rename is reached only when
    // both went well, so an incomplete file never takes the token's name.
    if (close(fd) != 0 || !written || rename(part.c_str(), path.c_str()) != 0) {
        unlink(part.c_str());
        throw Failure{"cannot write the access token '" + path +
                      "': " + std::strerror(written ? errno : error)};
    }
    return token;
}

bool token_matches(const std::string& given, const std::string& token)
{
    // Every byte of the longer one is looked at, whatever the lengths.
    const size_t n = given.size() > token.size() ? given.size() : token.size();
    // Starts at 1 for unequal lengths, since the zeros that stand in for missing bytes would
    // otherwise equal real zero bytes at the end of the longer text.
    unsigned char differ = given.size() == token.size() ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < token.size() ? static_cast<unsigned char>(token[i]) : 0;
        differ |= static_cast<unsigned char>(a ^ b);
    }
    // An empty token matches nothing; without this test an empty `given` would match it.
    return differ == 0 && !token.empty();
}

ListenAddress parse_listen_address(const std::string& text)
{
    // The last colon is the one before the port, as an IPv6 address has colons of its own:
    // "[::1]:8780" splits into "[::1]" and "8780".
    const size_t colon = text.rfind(':');
    const UsageError wrong{
        "--listen takes ADDRESS:PORT, an IP address and a port from 0 (any "
        "free one) to 65535 (127.0.0.1:8780, 0.0.0.0:8780, [::]:8780), not '" +
        text + "'"};
    if (colon == std::string::npos)
        throw wrong;
    std::string host = text.substr(0, colon);
    // The brackets are dropped from the host that is returned. IPv6 without them, as in
    // "::1:8780", goes to is_ipv4 and is refused.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (!is_ipv6(host))
            throw wrong;
    } else if (!is_ipv4(host)) {
        throw wrong;
    }
    const auto port = parse_uint(text.substr(colon + 1), 65535);
    if (!port)
        throw wrong;
    return {host, *port};
}

bool host_allowed(const std::string& host_header, unsigned port, const std::string& host_name)
{
    const std::string host = lower(host_header);
    const std::string suffix = ":" + std::to_string(port);
    // Without a port, the Host is one of port 80.
    if (host.size() <= suffix.size() ||
        host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string name = host.substr(0, host.size() - suffix.size());
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        return is_ipv6(name.substr(1, name.size() - 2));
    // An unknown own name is left out of the comparison, or else a Host of ".local" would match
    // it.
    const std::string own = lower(host_name);
    return is_ipv4(name) || name == "localhost" ||
           (!own.empty() && (name == own || name == own + ".local"));
}

bool origin_allowed(const std::string& origin, const std::string& host_header)
{
    // The whole origin is compared, so "null", https and another port are all refused.
    return origin.empty() || lower(origin) == "http://" + lower(host_header);
}

unsigned ClientBounds::wrong_token_delay_ms(unsigned n)
{
    if (n == 0)
        return 0;
    // The first wrong token waits 250 ms, the second 500, the sixth 8000. The loop stops there, so
    // a large n cannot overflow the product.
    unsigned ms = 250;
    for (unsigned i = 1; i < n && ms < 8000; ++i)
        ms *= 2;
    return ms < 8000 ? ms : 8000;
}

ClientBounds::Client& ClientBounds::client(const std::string& address)
{
    // An address already known never sets off the clearing. Clearing ends every reference handed
    // out earlier, so callers keep theirs only until the next call.
    if (clients_.size() >= kMaxClients && !clients_.count(address))
        clients_.clear();
    return clients_[address];
}

bool ClientBounds::take_request(const std::string& address, uint64_t now_ms)
{
    Client& c = client(address);
    // A last_ms of 0 marks a new client, which starts with its full burst. A clock that stood
    // still or went back adds nothing, and the unsigned difference cannot wrap.
    if (c.last_ms != 0 && now_ms > c.last_ms) {
        // 100 ms give back one request. The count is a double so that shorter gaps add up: two of
        // 50 ms give 0.5 each.
        c.tokens += static_cast<double>(now_ms - c.last_ms) * kPerSecond / 1000.0;
        if (c.tokens > kBurst)
            c.tokens = kBurst;
    }
    // Stored as 1 at time 0, because 0 means a new client. A refused request moves the time as
    // well, since what it earned is already in c.tokens.
    c.last_ms = now_ms ? now_ms : 1;
    if (c.tokens < 1.0)
        return false;
    c.tokens -= 1.0;
    return true;
}

unsigned ClientBounds::wrong_token(const std::string& address)
{
    Client& c = client(address);
    // The delay stops growing at the sixth wrong token, so the cap changes no wait and only keeps
    // the count from wrapping.
    if (c.wrong < 100)
        ++c.wrong;
    return wrong_token_delay_ms(c.wrong);
}

void ClientBounds::right_token(const std::string& address)
{
    client(address).wrong = 0;
}

}  // namespace tavrinctl
