// A small client of the WebDriver protocol, enough to drive Debian's Chromium headless
// through chromedriver: a session with a phone-sized viewport, elements found by CSS,
// clicks, typing, their text, scripts, DevTools commands and screenshots. Requests are
// JSON over HTTP with libsoup's client; answers are read with json-glib.
#ifndef TAVRIN_TESTS_TAVRINCTL_WEBDRIVER_H
#define TAVRIN_TESTS_TAVRINCTL_WEBDRIVER_H

#include <glib.h>
#include <gtest/gtest.h>
#include <json-glib/json-glib.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "free_port.h"

// A JSON answer, kept whole; `value` is the WebDriver result inside it.
class JsonAnswer {
public:
    // Text without a JSON root, such as the "" that a failed call() gives, leaves root_ null; the
    // getters below then answer null or "".
    explicit JsonAnswer(const std::string& text) : parser_(json_parser_new())
    {
        if (json_parser_load_from_data(parser_, text.c_str(), -1, nullptr))
            root_ = json_parser_get_root(parser_);
    }
    ~JsonAnswer() { g_object_unref(parser_); }
    // The destructor gives up the one reference to the parser, so a copied answer would release it
    // twice.
    JsonAnswer(const JsonAnswer&) = delete;
    JsonAnswer& operator=(const JsonAnswer&) = delete;

    // The node belongs to the parser, so it may be used only while this answer lives.
    JsonNode* value() const
    {
        if (!root_ || !JSON_NODE_HOLDS_OBJECT(root_))
            return nullptr;
        JsonObject* o = json_node_get_object(root_);
        return json_object_has_member(o, "value") ? json_object_get_member(o, "value") : nullptr;
    }
    // A result of another type gives "" too: a WebDriver error, whose value is an object, reads as
    // an empty string here.
    std::string string() const
    {
        JsonNode* v = value();
        return v && JSON_NODE_HOLDS_VALUE(v) && json_node_get_value_type(v) == G_TYPE_STRING
                   ? json_node_get_string(v)
                   : "";
    }
    std::string member(const char* name) const
    {
        JsonNode* v = value();
        if (!v || !JSON_NODE_HOLDS_OBJECT(v) ||
            !json_object_has_member(json_node_get_object(v), name))
            return "";
        const char* s = json_object_get_string_member(json_node_get_object(v), name);
        return s ? s : "";
    }

private:
    JsonParser* parser_;
    JsonNode* root_ = nullptr;
};

// A JSON string literal.
inline std::string json_quote(const std::string& text)
{
    // The result carries its own quotes, so callers paste it into a request body as it is: say
    // "hi" becomes "say \"hi\"". The text ends at its first NUL byte.
    JsonNode* node = json_node_new(JSON_NODE_VALUE);
    json_node_set_string(node, text.c_str());
    gchar* s = json_to_string(node, FALSE);
    std::string quoted = s;
    g_free(s);
    json_node_unref(node);
    return quoted;
}

// The language goes into both Chromium's --lang switch and its accepted languages; `dark` picks
// the prefers-color-scheme that pages see.
struct BrowserOptions {
    std::string language = "en";
    bool dark = false;
};

// Owns a chromedriver process and one session in it. The constructor may give up halfway and then
// leaves session_ empty, so a test checks ok() before anything else. Each action is one blocking
// request: command() puts the session's path in front and call() sends it.
class Browser {
public:
    static constexpr const char* kChromium = "/usr/bin/chromium";
    static constexpr const char* kDriver = "/usr/bin/chromedriver";

    Browser(const std::string& scratch, const BrowserOptions& options)
        : scratch_(scratch), http_(soup_session_new_with_options("timeout", 60, nullptr))
    {
        const unsigned port = free_port();
        base_ = "http://127.0.0.1:" + std::to_string(port);
        driver_ = spawn_child({kDriver, "--port=" + std::to_string(port)}, scratch);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Until the driver listens, call() gives "", which holds no "ready" either, so a refused
        // connection and a driver that is not ready are both tried again, for 20 seconds.
        while (call("GET", "/status").find("\"ready\":true") == std::string::npos) {
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "chromedriver did not start: " << slurp(driver_.err_path);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Root may run Chromium only without its sandbox.
        std::string args =
            "\"--headless\",\"--disable-gpu\",\"--disable-quic\",\"--no-first-run\","
            "\"--disable-background-networking\",\"--disable-component-update\","
            "\"--disable-sync\",\"--disable-dev-shm-usage\",\"--lang=" +
            options.language + "\",\"--user-data-dir=" + scratch + "/profile\"";
        if (geteuid() == 0)
            args += ",\"--no-sandbox\"";
        // The arguments, the language and the scratch path are pasted in unquoted by json_quote,
        // so they must hold nothing that JSON escapes. The viewport is 390 by 844 CSS pixels at a
        // ratio of 2, or 780 by 1688 device pixels.
        const JsonAnswer session(
            call("POST", "/session",
                 std::string(R"({"capabilities":{"alwaysMatch":{"browserName":"chrome",)") +
                     R"("goog:chromeOptions":{"binary":")" + kChromium + R"(","args":[)" + args +
                     R"(],"prefs":{"intl.accept_languages":")" + options.language +
                     R"("},"mobileEmulation":{"deviceMetrics":{"width":390,"height":844,)" +
                     R"("pixelRatio":2,"touch":true}}}}}})"));
        session_ = session.member("sessionId");
        if (session_.empty()) {
            ADD_FAILURE() << "no browser session: " << slurp(driver_.err_path);
            return;
        }
        // This needs the session, so it comes last. Light is set as explicitly as dark, so the
        // desktop's own preference does not count.
        cdp("Emulation.setEmulatedMedia",
            std::string(R"({"features":[{"name":"prefers-color-scheme","value":")") +
                (options.dark ? "dark" : "light") + "\"}]}");
    }
    // The session is ended while the driver still runs to close the browser; http_ goes last
    // because that request needs it.
    ~Browser()
    {
        if (!session_.empty())
            call("DELETE", "/session/" + session_);
        // kill() with a pid of 0 or below would signal whole process groups.
        if (driver_.pid > 0) {
            kill(driver_.pid, SIGTERM);
            wait_exit(driver_.pid, 10);
        }
        g_object_unref(http_);
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    bool ok() const { return !session_.empty(); }

    void open(const std::string& url)
    {
        command("POST", "/url", "{\"url\":" + json_quote(url) + "}");
    }
    // The element's WebDriver reference, "" when there is none.
    std::string find(const std::string& css)
    {
        // The lookup is made anew each time, so a reference never outlives a page change between
        // two calls.
        const JsonAnswer a(command("POST", "/element",
                                   R"({"using":"css selector","value":)" + json_quote(css) + "}"));
        // The fixed key under which the WebDriver standard returns an element reference.
        return a.member("element-6066-11e4-a52e-4f735466cecf");
    }
    void click(const std::string& css)
    {
        command("POST", "/element/" + find(css) + "/click", "{}");
    }
    void type(const std::string& css, const std::string& text)
    {
        // The field is cleared first because WebDriver adds keystrokes to what is already there;
        // one lookup serves both requests.
        const std::string e = find(css);
        command("POST", "/element/" + e + "/clear", "{}");
        command("POST", "/element/" + e + "/value", "{\"text\":" + json_quote(text) + "}");
    }
    std::string text(const std::string& css)
    {
        // An element that is missing and one without text both give "".
        return JsonAnswer(command("GET", "/element/" + find(css) + "/text")).string();
    }
    // Runs a script that returns a string.
    std::string script(const std::string& body)
    {
        // The body is run as a function's body, so it must use `return`; a result that is not a
        // string comes back as "".
        return JsonAnswer(command("POST", "/execute/sync",
                                  "{\"script\":" + json_quote(body) + ",\"args\":[]}"))
            .string();
    }
    // Waits up to `seconds` for the text of `css` to be `want`; the text it last had.
    std::string wait_text(const std::string& css, const std::string& want, int seconds = 5)
    {
        std::string now;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The text is read before the clock, so even `seconds` of 0 gives one look.
        while ((now = text(css)) != want && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return now;
    }
    // The PNG of the viewport.
    std::string screenshot()
    {
        const std::string b64 = JsonAnswer(command("GET", "/screenshot")).string();
        gsize size = 0;
        guchar* png = g_base64_decode(b64.c_str(), &size);
        // The size is passed along because a PNG holds NUL bytes.
        std::string bytes(reinterpret_cast<char*>(png), size);
        g_free(png);
        return bytes;
    }

private:
    void cdp(const std::string& cmd, const std::string& params)
    {
        // `params` must already be a JSON object; only `cmd` is quoted here.
        command("POST", "/goog/cdp/execute",
                "{\"cmd\":" + json_quote(cmd) + ",\"params\":" + params + "}");
    }
    std::string command(const std::string& method, const std::string& path,
                        const std::string& body = "")
    {
        return call(method, "/session/" + session_ + path, body);
    }
    std::string call(const std::string& method, const std::string& path,
                     const std::string& body = "")
    {
        SoupMessage* msg = soup_message_new(method.c_str(), (base_ + path).c_str());
        // A command without parameters passes "{}", since WebDriver wants a JSON object in every
        // POST; an empty body sends none at all.
        if (!body.empty()) {
            GBytes* bytes = g_bytes_new(body.data(), body.size());
            soup_message_set_request_body_from_bytes(msg, "application/json", bytes);
            g_bytes_unref(bytes);
        }
        GBytes* answer = soup_session_send_and_read(http_, msg, nullptr, nullptr);
        std::string text;
        // No answer at all gives "". The HTTP status is not looked at, so an error's JSON is
        // returned like any other answer.
        if (answer) {
            gsize size = 0;
            const char* data = static_cast<const char*>(g_bytes_get_data(answer, &size));
            // GLib may give a null pointer for an empty body, which assign() must not get.
            text.assign(data ? data : "", size);
            g_bytes_unref(answer);
        }
        g_object_unref(msg);
        return text;
    }

    std::string scratch_;
    SoupSession* http_;
    std::string base_;
    ChildHandle driver_;
    std::string session_;
};

#endif
