// serve: the web page and the JSON API over HTTP, with libsoup on GLib's main loop. The
// page is static and needs no token; every request of the API does, and comes from this
// server's own page or from a program (no Origin) on a Host that names this server.
// Changes reach the page as server-sent events, from a poll of the transmitter once a
// second while a page listens, each poll opening and closing the transmitter.
#include <glib-unix.h>
#include <ifaddrs.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <qrencode.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <list>
#include <optional>
#include <ostream>
#include <vector>

#include "serve_api.h"
#include "serve_guard.h"
#include "serve_page.h"
#include "session.h"
#include "values.h"

namespace tavrinctl {

namespace {

// Runs an HTTP server on one GLib main loop, so request handlers, the poll timer and changes to
// the listener list take turns on one thread. A request passes the early body size check, then the
// rate, Host and Origin checks, and for the API the token check, before a call reaches the
// transmitter. The last published JSON is kept, and a successful call or a poll that yields a
// different text sends it to the pages holding an event stream open. The server listens before its
// address is announced, since the port may be known only then.
constexpr unsigned kDefaultPort = 8780;
constexpr char kDefaultHost[] = "127.0.0.1";
constexpr char kCookie[] = "tavrin_token";
constexpr unsigned kPollMs = 1000;
// Counted in polls, not in time: at 1000 ms a poll, a keep-alive goes out about every 15 seconds.
constexpr unsigned kKeepAlivePolls = 15;
// systemd's socket activation passes its sockets from this descriptor on.
constexpr int kFirstPassedFd = 3;

ListenAddress listen_address(const CommandLine& cl)
{
    if (!cl.has("listen"))
        return {kDefaultHost, kDefaultPort};
    return parse_listen_address(cl.value("listen"));
}

// An absent header comes back as an empty string, so callers can compare without a null check but
// cannot tell absent from empty.
std::string header(SoupServerMessage* msg, const char* name)
{
    const char* value =
        soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
    return value ? value : "";
}

// The token of a request: the page's cookie, or "Authorization: Bearer" from a program.
std::string request_token(SoupServerMessage* msg)
{
    // The Authorization header wins: once it starts with "Bearer ", the cookies are not looked at,
    // even if its token turns out wrong.
    const std::string auth = header(msg, "Authorization");
    if (auth.compare(0, 7, "Bearer ") == 0)
        return auth.substr(7);
    const std::string cookies = header(msg, "Cookie");
    const std::string key = std::string(kCookie) + "=";
    // Walks the pairs between semicolons. With "a=1; tavrin_token=abc" the first pair ends at 3,
    // the blank at 4 is skipped, and the pair from 5 matches the 13 characters of the key, which
    // leaves "abc". The "=" in the key keeps a cookie whose name merely begins the same from
    // matching.
    for (size_t at = 0; at < cookies.size();) {
        while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';'))
            ++at;
        const size_t end = cookies.find(';', at);
        const std::string pair = cookies.substr(at, end == std::string::npos ? end : end - at);
        if (pair.compare(0, key.size(), key) == 0)
            return pair.substr(key.size());
        at = end == std::string::npos ? cookies.size() : end + 1;
    }
    return "";
}

// The address that the link names: the one listened on, or for "every address" the
// machine's first address on a network.
std::string link_host(const ListenAddress& address)
{
    const bool any4 = address.host == "0.0.0.0";
    const bool any6 = address.host == "::";
    // A single address is named as it is, but an IPv6 one needs brackets in a URL, or its colons
    // would run into the port: "::1" becomes "[::1]".
    if (!any4 && !any6)
        return address.host.find(':') == std::string::npos ? address.host
                                                           : "[" + address.host + "]";
    std::string found = any4 ? "127.0.0.1" : "[::1]";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        const uint32_t ip = ntohl(in->sin_addr.s_addr);
        if ((ip >> 24) == 127)
            continue;
        found = format("%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
        break;
    }
    freeifaddrs(list);
    return found;
}

// The link as a QR code of half blocks, two rows of modules to a line, light modules
// drawn, with the quiet zone around it that scanners need.
std::string qr_code(const std::string& text)
{
    // Version 0 lets libqrencode pick the smallest code that holds the text. On failure the result
    // is empty, so the link is still printed, just without a picture.
    QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code)
        return "";
    const int quiet = 2;
    const int size = code->width + 2 * quiet;
    // Takes coordinates that include the quiet zone and shifts them back to the code's own.
    // Whatever falls outside the code counts as light, which is what draws the border. Only the
    // lowest bit of a module's byte tells dark from light.
    const auto dark = [&](int x, int y) {
        x -= quiet, y -= quiet;
        return x >= 0 && y >= 0 && x < code->width && y < code->width &&
               (code->data[y * code->width + x] & 1);
    };
    std::string out;
    for (int y = 0; y < size; y += 2) {
        for (int x = 0; x < size; ++x) {
            const bool top = !dark(x, y);
            // The size is odd when the code's width is, so the last line may have no lower row;
            // that half stays undrawn. A width of 29 gives a size of 33 and 17 lines, the last
            // with row 32 alone.
            const bool bottom = y + 1 < size && !dark(x, y + 1);
            out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        out += "\n";
    }
    QRcode_free(code);
    return out;
}

int print_link(Session& s, const ListenAddress& address, const std::string& token)
{
    const std::string link =
        format("http://%s:%u/?token=", link_host(address).c_str(), address.port) + token;
    s.out << link << "\n";
    // The picture is for a person at a terminal; a pipe or file gets the bare link. The second
    // test matters when the session writes to another stream while standard output is still a
    // terminal.
    if (isatty(STDOUT_FILENO) && &s.out == &std::cout)
        s.out << qr_code(link);
    return kExitOk;
}

// Owns the libsoup server, the loop, the poll timer and one reference to each listening message.
// GLib and libsoup call back with a plain pointer to this object, so it must stay at one address
// and outlive each source and signal handler that it registers.
class Server {
public:
    Server(Session& s, const ListenAddress& address, std::string token)
        : s_(s),
          address_(address),
          token_(std::move(token)),
          api_(s.cl, s.device, s.env, serve_state_dir() + "/power-scan.dat")
    {
        const char* name = g_get_host_name();
        host_name_ = name ? name : "";
    }
    // Also cleans up when run() left by an exception, for instance because listen() failed. After
    // a normal run the listeners and the server are already gone and only the loop and perhaps the
    // timer are left. Listeners go first, since their handlers point to this object.
    ~Server()
    {
        drop_listeners();
        if (poll_id_)
            g_source_remove(poll_id_);
        if (server_)
            g_object_unref(server_);
        if (loop_)
            g_main_loop_unref(loop_);
    }

    int run();

private:
    // libsoup takes plain C functions, so these two static ones turn the user data back into the
    // object and pass the request on.
    static void on_early(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                         gpointer self)
    {
        static_cast<Server*>(self)->check_body_size(msg);
    }
    static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                           gpointer self)
    {
        static_cast<Server*>(self)->handle(msg, path, query);
    }

    void listen();
    void check_body_size(SoupServerMessage* msg);
    void handle(SoupServerMessage* msg, const std::string& path, GHashTable* query);
    void reply(SoupServerMessage* msg, const ApiReply& r);
    void refuse_token(SoupServerMessage* msg, const std::string& client);
    void serve_page(SoupServerMessage* msg, GHashTable* query, const std::string& client);
    void start_events(SoupServerMessage* msg);
    void send_event(SoupServerMessage* msg, const std::string& json);
    void publish(const std::string& json);
    void keep_polling();
    static gboolean on_poll(gpointer self);
    void drop_listeners();

    Session& s_;
    // Holds the address asked for until listen() replaces it by the one taken; the Host check and
    // the announced URL rely on the later value.
    ListenAddress address_;
    std::string token_;
    std::string host_name_;
    TransmitterApi api_;
    ClientBounds bounds_;
    SoupServer* server_ = nullptr;
    GMainLoop* loop_ = nullptr;
    // Each entry holds one reference, given back either by the "finished" handler or by
    // drop_listeners(), never by both.
    std::list<SoupServerMessage*> listeners_;
    // The state JSON last sent out, against which publish() compares to stay silent when nothing
    // changed.
    std::string published_;
    // Zero means that no poll timer exists, so this is also the guard against starting a second
    // one.
    guint poll_id_ = 0;
    unsigned polls_ = 0;
};

// Each header is replaced rather than appended, so a second call on the same message adds no
// duplicates. "no-referrer" matters for the link, whose URL carries the token, and "no-store"
// keeps answers about a changing state out of caches.
void set_common_headers(SoupServerMessage* msg)
{
    SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(h, "Cache-Control", "no-store");
    soup_message_headers_replace(h, "X-Content-Type-Options", "nosniff");
    soup_message_headers_replace(h, "Referrer-Policy", "no-referrer");
    soup_message_headers_replace(h, "X-Frame-Options", "DENY");
}

void Server::reply(SoupServerMessage* msg, const ApiReply& r)
{
    set_common_headers(msg);
    soup_server_message_set_status(msg, r.status, nullptr);
    // The body is copied because callers often pass a temporary reply, gone before libsoup writes
    // the answer.
    soup_server_message_set_response(msg, r.content_type.c_str(), SOUP_MEMORY_COPY, r.body.data(),
                                     r.body.size());
}

// A body bigger than the API takes is refused before it is read.
void Server::check_body_size(SoupServerMessage* msg)
{
    SoupMessageHeaders* h = soup_server_message_get_request_headers(msg);
    const SoupEncoding encoding = soup_message_headers_get_encoding(h);
    // A chunked body does not announce its size, so it could not be measured here and is refused
    // outright. A request with no body has neither encoding and passes, as does one of exactly
    // kMaxRequestBody bytes. The status set by a refusal is what handle() later recognizes.
    if (encoding == SOUP_ENCODING_CHUNKED) {
        reply(msg, plain_reply(411, "a request body needs a Content-Length"));
    } else if (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
               soup_message_headers_get_content_length(h) > static_cast<goffset>(kMaxRequestBody)) {
        reply(msg, plain_reply(
                       413, format("a request body may have at most %zu bytes", kMaxRequestBody)));
    }
}

// A wrong or missing token: 401, later each time it comes again from that address.
void Server::refuse_token(SoupServerMessage* msg, const std::string& client)
{
    reply(msg, plain_reply(401,
                           "a valid access token is needed: open the link that "
                           "'tavrinctl serve --link' prints"));
    // The answer is already filled in; only its sending is put off. Pausing the message instead of
    // sleeping keeps the loop free to serve others meanwhile, and the extra reference keeps the
    // message alive until the timer has resumed it, even if the client has left.
    const unsigned delay = bounds_.wrong_token(client);
    g_object_ref(msg);
    soup_server_message_pause(msg);
    g_timeout_add(
        delay,
        [](gpointer m) -> gboolean {
            auto* held = static_cast<SoupServerMessage*>(m);
            soup_server_message_unpause(held);
            g_object_unref(held);
            return G_SOURCE_REMOVE;
        },
        msg);
}

void Server::serve_page(SoupServerMessage* msg, GHashTable* query, const std::string& client)
{
    const char* given =
        query ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
    // Without a token in the query the page is handed out to whoever asks, since it holds no
    // state; its later API calls are checked one by one.
    if (!given) {
        set_common_headers(msg);
        soup_message_headers_replace(soup_server_message_get_response_headers(msg),
                                     "Content-Security-Policy",
                                     "default-src 'none'; script-src 'unsafe-inline'; "
                                     "style-src 'unsafe-inline'; img-src data:; "
                                     "connect-src 'self'; frame-ancestors 'none'");
        soup_server_message_set_status(msg, 200, nullptr);
        // These bytes are not copied, so they must stay valid for as long as the message does.
        soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_STATIC,
                                         kServePage, kServePageSize);
        return;
    }
    if (!token_matches(given, token_))
        return refuse_token(msg, client);
    bounds_.right_token(client);
    // The token leaves the address bar, and lives on in a cookie that no script reads
    // and that no other site's request carries.
    set_common_headers(msg);
    SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
    // Max-Age is in seconds: 315360000 is 3650 days of 86400, so the browser stays signed in for
    // about ten years. HttpOnly means that the page's script cannot add the token itself; the
    // browser sends the cookie with each request.
    soup_message_headers_replace(h, "Set-Cookie",
                                 (std::string(kCookie) + "=" + token_ +
                                  "; Path=/; HttpOnly; SameSite=Strict; Max-Age=315360000")
                                     .c_str());
    // The redirect makes the browser ask again for "/" with no query, which then takes the branch
    // above and gets the page.
    soup_message_headers_replace(h, "Location", "/");
    soup_server_message_set_status(msg, 303, nullptr);
}

void Server::handle(SoupServerMessage* msg, const std::string& path, GHashTable* query)
{
    // A status of 0 means that nothing has answered yet. Going on after a refusal would overwrite
    // the 413 or 411 with another reply.
    if (soup_server_message_get_status(msg) != 0 && soup_server_message_get_status(msg) != 200)
        return;  // refused by the early check
    const char* remote = soup_server_message_get_remote_host(msg);
    const std::string client = remote ? remote : "";
    const std::string method = soup_server_message_get_method(msg);
    const std::string host = header(msg, "Host");
    // The rate check comes first so that requests refused further down count too. The monotonic
    // clock gives microseconds, divided here to milliseconds, and does not jump when the system
    // time is set.
    if (!bounds_.take_request(client, g_get_monotonic_time() / 1000))
        return reply(msg, plain_reply(429, "too many requests; wait a moment"));
    if (!host_allowed(host, address_.port, host_name_))
        return reply(msg, plain_reply(403, "the Host '" + host + "' is not this server"));
    if (!origin_allowed(header(msg, "Origin"), host) ||
        header(msg, "Sec-Fetch-Site") == "cross-site")
        return reply(msg, plain_reply(403, "requests from another site are refused"));

    if (path == "/" && (method == "GET" || method == "HEAD"))
        return serve_page(msg, query, client);
    if (path.compare(0, 5, "/api/") != 0)
        return reply(msg, plain_reply(404, "there is no resource '" + path + "'"));
    // Every path below "/api/" passes here, even one that does not exist, so without the token a
    // caller learns nothing of which calls there are.
    if (!token_matches(request_token(msg), token_))
        return refuse_token(msg, client);
    bounds_.right_token(client);

    if (path == "/api/events") {
        if (method != "GET")
            return reply(msg, plain_reply(405, "/api/events takes GET"));
        return start_events(msg);
    }
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    // An empty body may have no data pointer. The length is passed along so that the text does not
    // end at a NUL byte inside it.
    const std::string text = body && body->data ? std::string(body->data, body->length) : "";
    const ApiParse parse = parse_api_call(method, path, text);
    if (!parse.call)
        return reply(msg, plain_reply(parse.status, parse.reason));
    const ApiReply r = api_.run(*parse.call);
    // Only a 200 body goes to the listeners, so each successful call must answer with the same
    // state JSON that refresh() gives; error texts stay with the caller.
    reply(msg, r);
    if (r.status == 200)
        publish(r.body);
    // The call may have started a scan, which has to be followed even when no page listens.
    keep_polling();
}

// A page listening for changes: the state at once, then each change.
void Server::start_events(SoupServerMessage* msg)
{
    set_common_headers(msg);
    SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
    soup_message_headers_set_content_type(h, "text/event-stream", nullptr);
    // The stream has no known length and is never marked complete, so it goes out in chunks.
    // Without accumulation, chunks already written are dropped; otherwise the body would grow for
    // as long as the page stays open.
    soup_message_headers_set_encoding(h, SOUP_ENCODING_CHUNKED);
    soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
    soup_server_message_set_status(msg, 200, nullptr);
    // Held until the page goes away, or the server does.
    listeners_.push_back(static_cast<SoupServerMessage*>(g_object_ref(msg)));
    // Once the client is gone the entry leaves the list, so that nothing more is written to it and
    // the poll can come to rest. The unref matches the reference taken on entry and comes last, as
    // the message may be freed by it.
    g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer self) {
                         static_cast<Server*>(self)->listeners_.remove(m);
                         g_signal_handlers_disconnect_by_data(m, self);
                         g_object_unref(m);
                     }),
                     this);
    published_ = api_.refresh();
    send_event(msg, published_);
    keep_polling();
}

// The blank line ends an event, so the JSON must be a single line: {"a":1} goes out as "data:
// {"a":1}" and two line feeds. libsoup stops writing when it runs out of chunks, so the message
// has to be resumed after each append.
void Server::send_event(SoupServerMessage* msg, const std::string& json)
{
    const std::string event = "data: " + json + "\n\n";
    soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY,
                             event.data(), event.size());
    soup_server_message_unpause(msg);
}

void Server::publish(const std::string& json)
{
    if (json == published_)
        return;
    published_ = json;
    for (SoupServerMessage* msg : listeners_)
        send_event(msg, json);
}

// Handlers are disconnected before the references are given back. Otherwise a later "finished"
// would remove and unref the same message a second time.
void Server::drop_listeners()
{
    for (SoupServerMessage* msg : listeners_) {
        g_signal_handlers_disconnect_by_data(msg, this);
        g_object_unref(msg);
    }
    listeners_.clear();
}

// The poll runs while a page listens or a scan of ours runs, and stops after.
void Server::keep_polling()
{
    if (!poll_id_ && (!listeners_.empty() || api_.scanning()))
        poll_id_ = g_timeout_add(kPollMs, on_poll, this);
}

gboolean Server::on_poll(gpointer data)
{
    auto* self = static_cast<Server*>(data);
    if (self->listeners_.empty() && !self->api_.scanning()) {
        // Cleared before the source is removed, so that keep_polling() can start a new timer and
        // the destructor does not remove an id that is no longer valid.
        self->poll_id_ = 0;
        return G_SOURCE_REMOVE;
    }
    self->publish(self->api_.refresh());
    // A comment line now and then: a page that went away without a word shows as a
    // failed write, and ends the polls it kept going.
    if (++self->polls_ % kKeepAlivePolls == 0) {
        // Works on a copy, so that a listener taken off the list during the loop cannot invalidate
        // the iteration.
        const std::list<SoupServerMessage*> listeners = self->listeners_;
        for (SoupServerMessage* msg : listeners) {
            soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_STATIC,
                                     ":\n\n", 3);
            soup_server_message_unpause(msg);
        }
    }
    return G_SOURCE_CONTINUE;
}

// A socket that systemd passed (tavrin-web.socket), else the address of --listen.
GSocket* activation_socket()
{
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    // The variables can be inherited from a parent process, so they count only if LISTEN_PID names
    // this very process. Just one socket is accepted; any other count falls back to the address of
    // --listen.
    if (!pid || !fds || std::string(fds) != "1" ||
        parse_uint(pid, ~0u) != std::optional<unsigned>(static_cast<unsigned>(getpid())))
        return nullptr;
    // The socket is this process's alone: children must not take it for theirs.
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    GError* error = nullptr;
    GSocket* socket = g_socket_new_from_fd(kFirstPassedFd, &error);
    if (!socket) {
        const std::string why = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw Failure{"the socket that systemd passed cannot be used: " + why};
    }
    return socket;
}

void Server::listen()
{
    GError* error = nullptr;
    gboolean listening;
    if (GSocket* passed = activation_socket()) {
        listening = soup_server_listen_socket(server_, passed, SoupServerListenOptions(0), &error);
        // libsoup keeps its own reference to the socket, so the one from activation_socket() is
        // given back whether or not listening worked.
        g_object_unref(passed);
    } else {
        // The host must be a numeric address: this call resolves no names.
        GInetAddress* ip = g_inet_address_new_from_string(address_.host.c_str());
        GSocketAddress* where = g_inet_socket_address_new(ip, address_.port);
        g_object_unref(ip);
        listening = soup_server_listen(server_, where, SoupServerListenOptions(0), &error);
        g_object_unref(where);
    }
    if (!listening) {
        const std::string why = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw Failure{
            format("cannot listen on %s port %u: ", address_.host.c_str(), address_.port) + why};
    }
    // The address that was taken is the one to name: port 0 takes any free port, and a
    // passed socket has its own.
    GSList* listeners = soup_server_get_listeners(server_);
    if (listeners) {
        GSocketAddress* local =
            g_socket_get_local_address(static_cast<GSocket*>(listeners->data), nullptr);
        if (local) {
            auto* inet = reinterpret_cast<GInetSocketAddress*>(local);
            address_.port = g_inet_socket_address_get_port(inet);
            gchar* host = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
            address_.host = host;
            g_free(host);
            g_object_unref(local);
        }
    }
    // The list's cells belong to the caller, but the sockets in it stay the server's.
    g_slist_free(listeners);
}

int Server::run()
{
    server_ = soup_server_new("server-header", "tavrinctl ", nullptr);
    // A null path registers both handlers for all paths. The early one runs when the headers are
    // in and the body is not, the other once the body has been read.
    soup_server_add_early_handler(server_, nullptr, on_early, this, nullptr);
    soup_server_add_handler(server_, nullptr, on_request, this, nullptr);
    listen();

    loop_ = g_main_loop_new(nullptr, FALSE);
    // Each watch quits the loop and stays, so that all are removed the same way after.
    const auto quit = +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_CONTINUE;
    };
    std::vector<guint> watches;
    // A session that supplies its own stop test is asked ten times a second, and the process's
    // signals are left alone; otherwise SIGINT and SIGTERM arrive as ordinary callbacks of the
    // loop.
    if (s_.env.stop_requested) {
        watches.push_back(g_timeout_add(
            100,
            [](gpointer self) -> gboolean {
                auto* server = static_cast<Server*>(self);
                if (server->s_.env.stop_requested())
                    g_main_loop_quit(server->loop_);
                return G_SOURCE_CONTINUE;
            },
            this));
    } else {
        watches.push_back(g_unix_signal_add(SIGINT, quit, loop_));
        watches.push_back(g_unix_signal_add(SIGTERM, quit, loop_));
    }
    const std::string url = format("http://%s:%u/", link_host(address_).c_str(), address_.port);
    // Flushed at once, because the loop below may run for days and a program reading through a
    // pipe would otherwise wait for the line. Connections made before the loop starts wait in the
    // socket's queue.
    s_.out << "Serving the page on " << url << " (open the link of 'tavrinctl serve --link')\n"
           << std::flush;
    if (s_.env.serve_started)
        s_.env.serve_started(url);
    g_main_loop_run(loop_);
    for (guint id : watches)
        g_source_remove(id);
    // Disconnecting the server ends the open event streams, so the listeners are released first
    // and their "finished" handlers do not run in the middle of it.
    drop_listeners();
    soup_server_disconnect(server_);
    g_object_unref(server_);
    server_ = nullptr;
    // The connections go away in callbacks of the loop: let them run.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return kExitOk;
}

}  // namespace

int run_serve(Session& s)
{
    const ListenAddress address = listen_address(s.cl);
    // Both ways of running load the token from the same directory, so the link printed by --link
    // fits a server started separately. Whichever comes first makes the token if there is none,
    // and --link then returns without opening a socket.
    const std::string token = load_or_make_token(serve_state_dir());
    if (s.cl.has("link"))
        return print_link(s, address, token);
    Server server(s, address, token);
    return server.run();
}

}  // namespace tavrinctl
