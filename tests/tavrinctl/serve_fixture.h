// Fixture of the tests of tavrinctl serve: the server runs in-process on a thread of its
// own, on the emulated bus with the system clock (so that a power scan advances), with
// its token in a scratch state directory; the test speaks HTTP to it with libsoup's
// client. Only the server's thread touches the emulated transmitter while it runs; the
// test reads the transmitter's log once the server has answered.
#ifndef TAVRIN_TESTS_TAVRINCTL_SERVE_FIXTURE_H
#define TAVRIN_TESTS_TAVRINCTL_SERVE_FIXTURE_H

#include <gtest/gtest.h>
#include <json-glib/json-glib.h>
#include <libsoup/soup.h>

#include <atomic>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ctl.h"
#include "emulated_bus.h"
#include "library_reset.h"
#include "scratch_dir.h"
#include "slurp.h"
#include "test_env.h"

struct HttpReply {
    unsigned status = 0;
    std::string body;
    std::map<std::string, std::string> headers;
};

class ServeTest : public testing::Test {
protected:
    void SetUp() override { reset_library(&bus); }
    void TearDown() override
    {
        Stop();
        end_library();
    }

    static tavrin_emu::TransmitterConfig Quick()
    {
        tavrin_emu::TransmitterConfig config;
        config.busy_after_plug_ms = 0;
        config.scan_ms_per_channel = 2;
        return config;
    }
    tavrin_emu::TransmitterModel& Plug(const tavrin_emu::TransmitterConfig& config = Quick())
    {
        return *bus.transmitter(bus.plug_transmitter(config));
    }

    // Starts `tavrinctl serve` with `args` on a free port and waits until it listens.
    void Start(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), {"tavrinctl", "serve", "--listen", "127.0.0.1:0"});
        env.platform = &bus;
        env.stop_requested = [this] { return stop_.load(); };
        std::promise<std::string> listening;
        std::future<std::string> url = listening.get_future();
        env.serve_started = [&listening](const std::string& u) { listening.set_value(u); };
        server_ = std::thread([this, args]() mutable {
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            std::istringstream in;
            status_ = tavrinctl::tavrinctl_main(static_cast<int>(argv.size()), argv.data(), in,
                                                out_, err_, env);
        });
        ASSERT_EQ(url.wait_for(std::chrono::seconds(10)), std::future_status::ready) << err_.str();
        url_ = url.get();
        url_.pop_back();  // the slash, which every path brings
        host_ = url_.substr(std::string("http://").size());
        token_ = slurp(scratch.path() + "/tavrin/web-token");
        token_.pop_back();
        env.serve_started = nullptr;
    }
    void Stop()
    {
        if (!server_.joinable())
            return;
        stop_ = true;
        server_.join();
    }

    // A request with the token in the header, and whatever else `headers` adds or
    // replaces ("" removes one).
    HttpReply Request(const std::string& method, const std::string& path,
                      const std::string& body = "",
                      const std::map<std::string, std::string>& headers = {})
    {
        HttpReply reply;
        SoupMessage* msg = soup_message_new(method.c_str(), (url_ + path).c_str());
        if (!msg)
            return reply;  // the server did not start, as the test has said
        SoupMessageHeaders* h = soup_message_get_request_headers(msg);
        soup_message_headers_replace(h, "Authorization", ("Bearer " + token_).c_str());
        for (const auto& [name, value] : headers) {
            if (value.empty())
                soup_message_headers_remove(h, name.c_str());
            else
                soup_message_headers_replace(h, name.c_str(), value.c_str());
        }
        if (!body.empty() || method == "POST") {
            GBytes* bytes = g_bytes_new(body.data(), body.size());
            soup_message_set_request_body_from_bytes(msg, "application/json", bytes);
            g_bytes_unref(bytes);
        }
        GError* error = nullptr;
        GBytes* answer = soup_session_send_and_read(session_, msg, nullptr, &error);
        if (!answer) {
            ADD_FAILURE() << method << " " << path << ": " << (error ? error->message : "");
            g_clear_error(&error);
            g_object_unref(msg);
            return reply;
        }
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(answer, &size));
        reply.status = soup_message_get_status(msg);
        reply.body.assign(data ? data : "", size);
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, soup_message_get_response_headers(msg));
        const char *name, *value;
        while (soup_message_headers_iter_next(&it, &name, &value))
            reply.headers[name] = value;
        g_bytes_unref(answer);
        g_object_unref(msg);
        return reply;
    }
    HttpReply Post(const std::string& path, const std::string& body,
                   const std::map<std::string, std::string>& headers = {})
    {
        return Request("POST", path, body, headers);
    }

    // Runs `f` on the server's thread, which alone may touch the emulated transmitter and
    // the library while the server runs, and gives its result back.
    template <class F>
    auto OnServer(F f) -> decltype(f())
    {
        using Task = std::packaged_task<decltype(f())()>;
        Task task(f);
        auto result = task.get_future();
        g_idle_add(
            [](gpointer t) -> gboolean {
                (*static_cast<Task*>(t))();
                return G_SOURCE_REMOVE;
            },
            &task);
        return result.get();
    }

    // A string member of a JSON state, "scan.recommended" for one of an object inside.
    static std::string Member(const std::string& json, const std::string& dotted)
    {
        JsonParser* parser = json_parser_new();
        std::string value = "<no JSON>";
        if (json_parser_load_from_data(parser, json.c_str(), -1, nullptr)) {
            JsonNode* node = json_parser_get_root(parser);
            std::stringstream path(dotted);
            std::string part;
            while (node && std::getline(path, part, '.'))
                node = JSON_NODE_HOLDS_OBJECT(node) &&
                               json_object_has_member(json_node_get_object(node), part.c_str())
                           ? json_object_get_member(json_node_get_object(node), part.c_str())
                           : nullptr;
            value = node && JSON_NODE_HOLDS_NULL(node) ? "null" : "<missing>";
            if (node && JSON_NODE_HOLDS_VALUE(node)) {
                const GType type = json_node_get_value_type(node);
                value = type == G_TYPE_STRING    ? json_node_get_string(node)
                        : type == G_TYPE_BOOLEAN ? (json_node_get_boolean(node) ? "true" : "false")
                                                 : std::to_string(json_node_get_int(node));
            }
        }
        g_object_unref(parser);
        return value;
    }

    tavrin_emu::SystemClock clock;
    tavrin_emu::EmulatedBus bus{clock};
    tavrinctl::Environment env;
    ScratchDir scratch;
    ScopedEnv state_home{"XDG_STATE_HOME", scratch.path()};
    ScopedEnv no_unit_state{"STATE_DIRECTORY", std::nullopt};
    // Where a follow-title of the user's own keeps the title it sent: none but the test's.
    ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", scratch.path()};
    std::string url_, host_, token_;
    std::ostringstream out_, err_;
    int status_ = -1;
    SoupSession* session_ = soup_session_new_with_options("timeout", 20, nullptr);

    ~ServeTest() override { g_object_unref(session_); }

private:
    std::atomic<bool> stop_{false};
    std::thread server_;
};

#endif
