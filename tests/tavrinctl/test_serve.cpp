// tavrinctl serve over HTTP against the emulated transmitter: each call of the API sends
// the commands' reports and answers the state; each refusal has its status and sends
// the transmitter nothing; a power scan runs to its recommendation; a change made by
// another program reaches a listening page.
#include <gmock/gmock.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "child_process.h"
#include "free_port.h"
#include "serve_fixture.h"
#include "write_file.h"

using testing::HasSubstr;

namespace {

struct ApiCase {
    const char* name;
    const char* path;
    const char* body;
    std::vector<uint8_t> report;  // the one report set, identifier first
    const char* member;           // and what the state then says
    const char* value;
};

void PrintTo(const ApiCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServeApi : public ServeTest, public testing::WithParamInterface<ApiCase> {};

TEST_P(ServeApi, SendsTheCommandsReportAndAnswersTheState)
{
    const ApiCase& c = GetParam();
    tavrin_emu::TransmitterModel& tx = Plug();
    Start();
    const HttpReply r = Post(c.path, c.body);
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.headers.at("Content-Type"), "application/json");
    EXPECT_EQ(Member(r.body, c.member), c.value) << r.body;
    EXPECT_EQ(tx.sent(c.report[0]), std::vector<std::vector<uint8_t>>{c.report});
}

const ApiCase kApiCases[] = {
    {"tune_comma", "/api/tune", R"({"frequency": "98,7"})", {1, 0x26, 0x8E}, "frequency", "98.70"},
    {"tune_number", "/api/tune", R"({"frequency": 101.3})", {1, 0x27, 0x92}, "frequency", "101.30"},
    // The emulated transmitter starts at 100.00 MHz; steps are the window's 0.05 MHz.
    {"step_up", "/api/tune", R"({"step": 3})", {1, 0x27, 0x1F}, "frequency", "100.15"},
    {"step_down_stops_at_band",
     "/api/tune",
     R"({"step": -40})",
     {1, 0x26, 0x48},
     "frequency",
     "98.00"},
    {"preset_store",
     "/api/preset",
     R"({"preset": 2, "frequency": "87,6"})",
     {2, 0, 0, 0x22, 0x38},
     "connected",
     "true"},
    {"power_off", "/api/power", R"({"power": "off"})", {8, 0}, "power", "0"},
    {"power_on_boolean", "/api/power", R"({"power": true})", {8, 115}, "power", "115"},
    {"power_level", "/api/power", R"({"power": 90})", {8, 90}, "power", "90"},
};

INSTANTIATE_TEST_SUITE_P(, ServeApi, testing::ValuesIn(kApiCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServeTest, TunesToAStoredPreset)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    Start();
    ASSERT_EQ(Post("/api/preset", R"({"preset": 1, "frequency": "91.5"})").status, 200u);
    const HttpReply r = Post("/api/preset/tune", R"({"preset": 1})");
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(Member(r.body, "frequency"), "91.50");
    EXPECT_EQ(tx.freq(), 9150);
}

// Accents reach the transmitter in Latin-1 and come back in the state as sent.
TEST_F(ServeTest, SendsRdsTextWithAccentsWrappedOrUnchanged)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    Start();
    HttpReply r = Post("/api/rds", R"({"text": "Caf\u00e9 cr\u00e8me", "wrap": false})");
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(tx.rds_text().substr(0, 11), "Caf\xe9 cr\xe8me");
    EXPECT_EQ(Member(r.body, "rds.text"), "Café crème");
    EXPECT_EQ(Member(r.body, "rds.wrap"), "false");
    // Word wrap starts "Wunderbar," on a frame of its own.
    r = Post("/api/rds", R"({"text": "Sehr sch\u00f6n Wunderbar"})");
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(tx.rds_text().substr(0, 24), "Sehr    sch\xf6n   Wunderba");
    EXPECT_EQ(Member(r.body, "rds.wrap"), "true");
}

// ---- Refusals: the status, a plain reason, and not one report to the transmitter

struct RefusalCase {
    const char* name;
    const char* method;
    const char* path;
    std::string body;
    std::map<std::string, std::string> headers;  // "{host}" stands for the server's
    unsigned status;
    const char* says;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServeRefusals : public ServeTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ServeRefusals, HaveTheirStatusAndSendNothing)
{
    const RefusalCase& c = GetParam();
    tavrin_emu::TransmitterModel& tx = Plug();
    Start();
    std::map<std::string, std::string> headers = c.headers;
    for (auto& [name, value] : headers)
        if (value.find("{host}") != std::string::npos)
            value.replace(value.find("{host}"), 6, host_);
    const HttpReply r = Request(c.method, c.path, c.body, headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_THAT(r.body, HasSubstr(c.says));
    EXPECT_THAT(r.headers.at("Content-Type"), testing::StartsWith("text/plain"));
    EXPECT_EQ(r.headers.count("Access-Control-Allow-Origin"), 0u);
    EXPECT_TRUE(tx.log().empty()) << "the transmitter saw " << tx.log().size() << " reports";
}

const std::string kTune = R"({"frequency": "99.5"})";

const RefusalCase kRefusalCases[] = {
    {"no_token",
     "POST",
     "/api/tune",
     kTune,
     {{"Authorization", ""}},
     401,
     "a valid access token is needed"},
    {"wrong_token",
     "POST",
     "/api/tune",
     kTune,
     {{"Authorization", "Bearer 0123456789abcdef0123456789abcdef"}},
     401,
     "a valid access token is needed"},
    {"wrong_cookie",
     "GET",
     "/api/state",
     "",
     {{"Authorization", ""}, {"Cookie", "tavrin_token=x"}},
     401,
     "a valid access token"},
    {"other_origin",
     "POST",
     "/api/tune",
     kTune,
     {{"Origin", "http://evil.example"}},
     403,
     "requests from another site are refused"},
    {"cross_site_fetch",
     "POST",
     "/api/tune",
     kTune,
     {{"Sec-Fetch-Site", "cross-site"}},
     403,
     "requests from another site are refused"},
    {"host_of_another_name",
     "POST",
     "/api/tune",
     kTune,
     {{"Host", "evil.example:8780"}},
     403,
     "is not this server"},
    {"oversized_body", "POST", "/api/rds", std::string(5000, ' '), {}, 413, "at most 4096 bytes"},
    {"frequency_abc",
     "POST",
     "/api/tune",
     R"({"frequency": "abc"})",
     {},
     400,
     "frequency must be from 87.50 to 108.00 (MHz), not 'abc'"},
    {"frequency_out_of_band",
     "POST",
     "/api/tune",
     R"({"frequency": 108.01})",
     {},
     400,
     "not '108.01'"},
    {"text_of_97",
     "POST",
     "/api/rds",
     R"({"text": ")" + std::string(97, 'A') + R"("})",
     {},
     400,
     "RDS text has 97 characters; at most 96 are allowed"},
    {"not_json", "POST", "/api/tune", "{frequency", {}, 400, "the body is not JSON"},
    {"not_an_object", "POST", "/api/tune", "[1]", {}, 400, "must be a JSON object"},
    {"unknown_member",
     "POST",
     "/api/power",
     R"({"power": "on", "x": 1})",
     {},
     400,
     "unknown member 'x'"},
    {"step_not_whole",
     "POST",
     "/api/tune",
     R"({"step": 0.5})",
     {},
     400,
     "step must be a whole number from -40 to 40"},
    {"power_too_high",
     "POST",
     "/api/power",
     R"({"power": 121})",
     {},
     400,
     "power must be on, off or a level from 0 to 120 (dBuV), not '121'"},
    {"preset_3",
     "POST",
     "/api/preset/tune",
     R"({"preset": 3})",
     {},
     400,
     "preset must be 1 or 2, not '3'"},
    {"wrong_method", "GET", "/api/tune", "", {}, 405, "/api/tune takes POST"},
    {"unknown_resource", "GET", "/api/nothing", "", {}, 404, "there is no resource"},
    {"scan_tune_before_scan", "POST", "/api/scan/tune", "", {}, 409, "no power scan has ended"},
};

INSTANTIATE_TEST_SUITE_P(, ServeRefusals, testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServeTest, TakesItsOwnPageOriginAndHostByAddressOrLocalhost)
{
    Plug();
    Start();
    const std::string port = host_.substr(host_.find(':'));
    EXPECT_EQ(Request("GET", "/api/state", "", {{"Origin", "http://" + host_}}).status, 200u);
    EXPECT_EQ(Request("GET", "/api/state", "", {{"Host", "localhost" + port}}).status, 200u);
    EXPECT_EQ(Request("GET", "/api/state", "", {{"Host", "127.0.0.1"}}).status, 403u);
}

// Each wrong token in a row waits longer for its 401; the right one is answered at once
// and starts the count again.
TEST_F(ServeTest, SlowsDownRepeatedWrongTokens)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    Start();
    const std::map<std::string, std::string> wrong = {{"Authorization", "Bearer nope"}};
    std::vector<double> waited;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Request("GET", "/api/state", "", wrong).status, 401u);
        waited.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    EXPECT_GE(waited[0], 250);
    EXPECT_GE(waited[1], 500);
    EXPECT_GE(waited[2], 1000);
    EXPECT_TRUE(tx.log().empty());
    EXPECT_EQ(Request("GET", "/api/state").status, 200u);
}

// The link's token becomes a cookie that scripts cannot read and other sites' requests
// do not carry; the cookie then opens the API.
TEST_F(ServeTest, LinkTokenBecomesAStrictHttpOnlyCookie)
{
    Plug();
    Start();
    const std::map<std::string, std::string> no_token = {{"Authorization", ""}};
    SoupMessage* msg = soup_message_new("GET", (url_ + "/?token=" + token_).c_str());
    soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
    GBytes* answer = soup_session_send_and_read(session_, msg, nullptr, nullptr);
    ASSERT_NE(answer, nullptr);
    g_bytes_unref(answer);
    EXPECT_EQ(soup_message_get_status(msg), 303u);
    const char* cookie =
        soup_message_headers_get_one(soup_message_get_response_headers(msg), "Set-Cookie");
    ASSERT_NE(cookie, nullptr);
    EXPECT_EQ(std::string(cookie),
              "tavrin_token=" + token_ + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=315360000");
    g_object_unref(msg);
    EXPECT_EQ(Request("GET", "/api/state", "",
                      {{"Authorization", ""}, {"Cookie", "a=b; tavrin_token=" + token_}})
                  .status,
              200u);
    // The page itself needs no token.
    const HttpReply page = Request("GET", "/", "", no_token);
    EXPECT_EQ(page.status, 200u);
    EXPECT_THAT(page.body, HasSubstr("<html"));
}

TEST_F(ServeTest, KeepsItsTokenPrivateAndAcrossStarts)
{
    Plug();
    Start();
    const std::string first = token_;
    EXPECT_EQ(first.size(), 32u);
    struct stat st {};
    ASSERT_EQ(stat((scratch.path() + "/tavrin/web-token").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Stop();
    EXPECT_EQ(status_, 0) << err_.str();
}

// --link prints the page's address with the token for a phone to open, and ends.
TEST_F(ServeTest, LinkPrintsTheAddressWithTheToken)
{
    for (const auto& [listen, address] : std::vector<std::pair<std::string, std::string>>{
             {"", "http://127.0.0.1:8780/"}, {"[::1]:9000", "http://[::1]:9000/"}}) {
        std::vector<std::string> args = {"tavrinctl", "serve", "--link"};
        if (!listen.empty())
            args.insert(args.end(), {"--listen", listen});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        std::istringstream in;
        std::ostringstream out, err;
        EXPECT_EQ(tavrinctl::tavrinctl_main(static_cast<int>(argv.size()), argv.data(), in, out,
                                            err, env),
                  0)
            << err.str();
        const std::string token = slurp(scratch.path() + "/tavrin/web-token");
        EXPECT_EQ(out.str(), address + "?token=" + token);
    }
}

// Started by systemd at the first request (tavrin-web.socket), the program serves on the
// socket it was passed, with that socket's address as the Host it answers to.
TEST_F(ServeTest, ServesOnTheSocketThatSystemdPasses)
{
    const char* activate = "/usr/bin/systemd-socket-activate";
    if (access(activate, X_OK) != 0)
        GTEST_SKIP() << "no systemd-socket-activate to pass a socket with";
    const unsigned port = free_port();
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    const ChildHandle child =
        spawn_child({activate, "-l", listen, "-E", "XDG_STATE_HOME=" + scratch.path(),
                     TAVRINCTL_BINARY, "--emulate", "serve"},
                    scratch.path());
    ASSERT_TRUE(wait_for_text(child.err_path, "Listening on", 10)) << slurp(child.err_path);
    // The first request starts the program, which makes the token.
    url_ = "http://" + listen;
    EXPECT_EQ(Request("GET", "/").status, 200u);
    token_ = slurp(scratch.path() + "/tavrin/web-token");
    ASSERT_FALSE(token_.empty());
    token_.pop_back();
    HttpReply r;
    r = Request("GET", "/api/state");
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(Member(r.body, "connected"), "true");
    EXPECT_EQ(Request("GET", "/api/state", "", {{"Host", "127.0.0.1:8780"}}).status, 403u);
    EXPECT_TRUE(wait_for_text(child.out_path, "Serving the page on http://" + listen + "/", 5))
        << slurp(child.out_path);
    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_exit(child.pid, 10), 0);
}

TEST_F(ServeTest, SaysWhyWhenNoTransmitterIsThere)
{
    Start();
    const HttpReply r = Request("GET", "/api/state");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(Member(r.body, "connected"), "false");
    EXPECT_THAT(Member(r.body, "reason"), HasSubstr("no transmitter found"));
    const HttpReply tune = Post("/api/tune", kTune);
    EXPECT_EQ(tune.status, 503u);
    EXPECT_THAT(tune.body, HasSubstr("no transmitter found"));
}

// Held by another program, the transmitter is said to be so at once by the state, and a
// change waits out a moment's hold, as a command does, or names the holder after the bound.
TEST_F(ServeTest, WaitsOutAMomentsHoldAndNamesALongOne)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    HIDHolder window;
    window.pid = 4321;
    window.program = "tavrin";
    const int number = 0;
    bus.hold_by_other(number, true, window);
    unsigned slept = 0;
    unsigned release_after = 300;
    env.sleep = [&](unsigned ms) {
        slept += ms;
        if (slept >= release_after)
            bus.hold_by_other(number, false);
    };
    Start();
    const HttpReply state = Request("GET", "/api/state");
    EXPECT_EQ(state.status, 200u);
    EXPECT_EQ(Member(state.body, "connected"), "false");
    EXPECT_THAT(Member(state.body, "reason"), HasSubstr("tavrin (process 4321)"));
    EXPECT_EQ(slept, 0u) << "the state is looked at without waiting";

    EXPECT_EQ(Post("/api/tune", kTune).status, 200u);
    EXPECT_GE(slept, 300u);
    EXPECT_EQ(OnServer([&] { return tx.freq(); }), 9950);

    OnServer([&] {
        slept = 0;
        release_after = ~0u;
        bus.hold_by_other(number, true, window);
        return 0;
    });
    const HttpReply held = Post("/api/power", R"({"power": "off"})");
    EXPECT_EQ(held.status, 503u);
    EXPECT_THAT(held.body, HasSubstr("held by tavrin (process 4321)"));
    EXPECT_EQ(slept, 2000u) << "the default bound of a command";
}

// The transmitter is free between requests: another program opens it at once.
TEST_F(ServeTest, LeavesTheTransmitterClosedBetweenRequests)
{
    Plug();
    Start();
    ASSERT_EQ(Post("/api/tune", kTune).status, 200u);
    std::promise<bool> opened;
    g_idle_add(
        [](gpointer p) -> gboolean {
            // On the server's thread, which alone uses the library while it runs.
            const bool free = !tavrin_connected() && tavrin_get_device_list() == 1;
            static_cast<std::promise<bool>*>(p)->set_value(free);
            return G_SOURCE_REMOVE;
        },
        &opened);
    EXPECT_TRUE(opened.get_future().get());
}

TEST_F(ServeTest, RunsAPowerScanToItsRecommendationAndTunesToIt)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    Start();
    HttpReply r = Post("/api/scan", "");
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(Member(r.body, "scan.running"), "true");
    EXPECT_EQ(Post("/api/tune", kTune).status, 409u);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Member(r.body, "scan.running") == "true" && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r = Request("GET", "/api/state");
    }
    ASSERT_EQ(Member(r.body, "scan.running"), "false") << r.body;
    const std::string best = Member(r.body, "scan.recommended");
    EXPECT_THAT(best, testing::MatchesRegex("[0-9]+\\.[0-9]0"));
    EXPECT_THAT(r.body, HasSubstr("\"points\":[[8750,"));
    r = Post("/api/scan/tune", "");
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(Member(r.body, "frequency"), best);
    EXPECT_EQ(tx.freq(), static_cast<uint16_t>(std::stod(best) * 100 + 0.5));
}

// A page listening for events hears a change that another program made on the
// transmitter within a second or two, without asking.
// A follow-title beside it: the state carries the text it last sent, read anew at each
// look; a note that is not a text, or none at all, is null.
TEST_F(ServeTest, StateCarriesTheTextThatFollowTitleSent)
{
    Plug();
    Start();
    const auto follow_title = [&] {
        return Member(Request("GET", "/api/state", "").body, "rds.follow_title");
    };
    EXPECT_EQ(follow_title(), "null");
    const std::string folder = scratch.path() + "/tavrin-follow-title";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const struct {
        const char* name;
        std::string note;
        std::string expected;
    } cases[] = {
        {"a title", "Sigur R\xC3\xB3s - Hopp\xC3\xADpolla", "Sigur R\xC3\xB3s - Hopp\xC3\xADpolla"},
        {"cleared", "", ""},
        {"not UTF-8", "Caf\xE9", "null"},
        {"a NUL byte", std::string("ab\0c", 4), "null"},
        {"longer than a note can be", std::string(5000, 'x'), "null"},
        {"quotes and markup", "<b>\"$&\"</b>", "<b>\"$&\"</b>"},
    };
    for (const auto& c : cases) {
        write_file(folder + "/title", c.note);
        EXPECT_EQ(follow_title(), c.expected) << c.name;
    }
    ASSERT_EQ(unlink((folder + "/title").c_str()), 0);
    EXPECT_EQ(follow_title(), "null");
}

TEST_F(ServeTest, EventsCarryChangesMadeByAnotherProgram)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    Start();
    SoupMessage* msg = soup_message_new("GET", (url_ + "/api/events").c_str());
    soup_message_headers_replace(soup_message_get_request_headers(msg), "Authorization",
                                 ("Bearer " + token_).c_str());
    GInputStream* stream = soup_session_send(session_, msg, nullptr, nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(soup_message_get_status(msg), 200u);
    GDataInputStream* lines = g_data_input_stream_new(stream);
    const auto next_event = [&] {
        gchar* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
        std::string data = line ? line : "";
        g_free(line);
        g_free(g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr));  // blank
        return data.compare(0, 6, "data: ") == 0 ? data.substr(6) : "<" + data + ">";
    };
    EXPECT_EQ(Member(next_event(), "frequency"), "100.00");
    // Another program tunes: report 1 straight to the device, on the server's thread.
    g_idle_add(
        [](gpointer model) -> gboolean {
            const unsigned char tune[3] = {1, 0x23, 0x8C};  // 91.00 MHz
            static_cast<tavrin_emu::TransmitterModel*>(model)->set_feature(tune, sizeof tune);
            return G_SOURCE_REMOVE;
        },
        &tx);
    EXPECT_EQ(Member(next_event(), "frequency"), "91.00");
    g_object_unref(lines);
    g_object_unref(stream);
    g_object_unref(msg);
}

}  // namespace
