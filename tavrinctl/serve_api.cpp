// The JSON API of tavrinctl serve: requests read with json-glib and the commands' value
// checks, and run on a transmitter opened for the request alone.
#include "serve_api.h"

#include <json-glib/json-glib.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "session.h"
#include "title_note.h"
#include "values.h"

namespace tavrinctl {

namespace {

// Thrown by Body and the readers below it, and turned into status 400 by parse_api_call, which
// shows the reason to the client.
struct ParseError {
    std::string reason;
};

// Gives up one reference, so a GObjectPtr must be given a reference that its holder owns, as the
// json-glib constructors return.
template <class T>
struct GObjectDeleter {
    void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Counts are in 10 kHz, so 9730 becomes "97.30".
std::string frequency_text(unsigned count)
{
    return format("%.2f", count / 100.0);
}

// A member given as a string or a number, as text for the commands' checks; `shown` is
// what a refusal quotes.
std::string value_text(JsonNode* node, bool* is_number = nullptr)
{
    if (is_number)
        *is_number = false;
    // A JSON null, an object and an array hold no value. They give an empty text, which is left to
    // the caller's check.
    if (!JSON_NODE_HOLDS_VALUE(node))
        return "";
    const GType type = json_node_get_value_type(node);
    if (type == G_TYPE_STRING)
        return json_node_get_string(node);
    if (is_number)
        *is_number = true;
    if (type == G_TYPE_INT64)
        return std::to_string(json_node_get_int(node));
    // Fixed notation keeps an exponent out of the text: 97.3 becomes "97.300000".
    if (type == G_TYPE_DOUBLE)
        return format("%.6f", json_node_get_double(node));
    if (type == G_TYPE_BOOLEAN)
        return json_node_get_boolean(node) ? "true" : "false";
    return "";
}

// A request body parsed once and then asked for its members. A null root_ stands for the empty
// body, and the methods treat it as an object without members. The nodes handed out belong to the
// root, so they must not be used after the Body is gone.
class Body {
public:
    // An empty body is an empty object.
    explicit Body(const std::string& text)
    {
        if (text.empty())
            return;
        // With a length given, this also refuses NUL bytes, so the parser sees only text that is
        // UTF-8 to its end.
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
            throw ParseError{"the body is not UTF-8"};
        GObjectPtr<JsonParser> parser(json_parser_new());
        GError* error = nullptr;
        if (!json_parser_load_from_data(parser.get(), text.data(), static_cast<gssize>(text.size()),
                                        &error)) {
            // The message is copied before the error that owns it is freed.
            const std::string why = error ? error->message : "unknown error";
            g_clear_error(&error);
            throw ParseError{"the body is not JSON: " + why};
        }
        JsonNode* root = json_parser_get_root(parser.get());
        // The root can be null even after a successful parse, for instance when the text is only
        // blanks. An array or a bare value is refused here too, because the methods below take the
        // root as an object.
        if (!root || !JSON_NODE_HOLDS_OBJECT(root))
            throw ParseError{"the body must be a JSON object"};
        // The parser is released when the constructor ends and drops its own reference. This one
        // keeps the tree alive until the destructor.
        root_ = json_node_ref(root);
    }
    ~Body()
    {
        if (root_)
            json_node_unref(root_);
    }
    // A copy would release the same reference a second time.
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    // Refuses members other than `allowed`, so that a misspelt one is not ignored.
    void only(std::initializer_list<const char*> allowed) const
    {
        if (!root_)
            return;
        // The list is ours to free but the names in it belong to the object. The first unknown
        // name is copied out, and the list is freed before the throw.
        GList* names = json_object_get_members(json_node_get_object(root_));
        std::string unknown;
        for (GList* n = names; n && unknown.empty(); n = n->next) {
            const char* name = static_cast<const char*>(n->data);
            bool known = false;
            for (const char* a : allowed)
                known = known || std::string(a) == name;
            if (!known)
                unknown = name;
        }
        g_list_free(names);
        if (!unknown.empty())
            throw ParseError{"unknown member '" + unknown + "'"};
    }
    // Null means the member is absent. A member written as null is present and comes back as a
    // node, so callers still have to check its type.
    JsonNode* member(const char* name) const
    {
        if (!root_ || !json_object_has_member(json_node_get_object(root_), name))
            return nullptr;
        return json_object_get_member(json_node_get_object(root_), name);
    }
    // Checks presence only; "preset": null passes here and fails in the caller's value check.
    JsonNode* required(const char* name) const
    {
        JsonNode* node = member(name);
        if (!node)
            throw ParseError{std::string("the member '") + name + "' is missing"};
        return node;
    }

private:
    JsonNode* root_ = nullptr;
};

// Returns the frequency in 10 kHz counts. A string goes to parse_frequency as written; a number
// goes as its text from value_text, and a refusal quotes it in short form, 120.5 rather than
// "120.500000".
uint16_t frequency_member(const Body& body)
{
    bool number = false;
    const std::string text = value_text(body.required("frequency"), &number);
    const auto count = parse_frequency(text);
    if (!count)
        throw ParseError{"frequency must be from 87.50 to 108.00 (MHz), not '" +
                         (number ? format("%g", std::stod(text)) : text) + "'"};
    return *count;
}

// The result is the user's number, 1 or 2. The code that runs the call subtracts 1 to index the
// presets.
unsigned preset_member(const Body& body)
{
    const std::string text = value_text(body.required("preset"));
    const auto slot = parse_uint(text, 2);
    if (!slot || *slot == 0)
        throw ParseError{"preset must be 1 or 2, not '" + text + "'"};
    return *slot;
}

// Gives a kStep or a kTune call. With neither member present the frequency path is taken, so the
// refusal says that frequency is missing.
ApiCall tune_call(const Body& body)
{
    body.only({"frequency", "step"});
    ApiCall call;
    if (JsonNode* step = body.member("step")) {
        if (body.member("frequency"))
            throw ParseError{"give either frequency or step, not both"};
        // Only a JSON integer counts as whole: 2 is taken, while 2.0 and "2" are refused.
        const bool whole =
            JSON_NODE_HOLDS_VALUE(step) && json_node_get_value_type(step) == G_TYPE_INT64;
        const gint64 n = whole ? json_node_get_int(step) : 0;
        // The range is checked in 64 bits, before the cast to int, so a huge number cannot wrap
        // into the allowed range.
        if (!whole || n == 0 || n < -kMaxSteps || n > kMaxSteps)
            throw ParseError{
                format("step must be a whole number from %d to %d (steps of "
                       "0.05 MHz), other than 0",
                       -kMaxSteps, kMaxSteps)};
        call.kind = ApiCall::kStep;
        call.steps = static_cast<int>(n);
        return call;
    }
    call.kind = ApiCall::kTune;
    call.frequency = frequency_member(body);
    return call;
}

ApiCall power_call(const Body& body)
{
    body.only({"power"});
    JsonNode* node = body.required("power");
    std::string text = value_text(node);
    // value_text would give "true" or "false"; a boolean is put into the command's own words, so
    // that true and "on" mean the same.
    if (JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == G_TYPE_BOOLEAN)
        text = json_node_get_boolean(node) ? "on" : "off";
    const auto dbuv = parse_power(text);
    if (!dbuv)
        throw ParseError{"power must be on, off or a level from 0 to 120 (dBuV), not '" + text +
                         "'"};
    ApiCall call;
    call.kind = ApiCall::kPower;
    call.power = *dbuv;
    return call;
}

// As the rds command takes it: control characters become blanks, Latin-1, 96 at most.
ApiCall rds_call(const Body& body)
{
    body.only({"text", "wrap"});
    JsonNode* text = body.required("text");
    if (!JSON_NODE_HOLDS_VALUE(text) || json_node_get_value_type(text) != G_TYPE_STRING)
        throw ParseError{"text must be a string"};
    ApiCall call;
    call.kind = ApiCall::kRds;
    // Without this member the call keeps the default of ApiCall, which is word wrap.
    if (JsonNode* wrap = body.member("wrap")) {
        if (!JSON_NODE_HOLDS_VALUE(wrap) || json_node_get_value_type(wrap) != G_TYPE_BOOLEAN)
            throw ParseError{"wrap must be true or false"};
        call.wrap = json_node_get_boolean(wrap);
    }
    // The CR of a CR LF pair is dropped first, so that a line break becomes one blank and not two:
    // "a\r\nb" ends as "a b". A lone CR is kept here and left to controls_to_spaces.
    std::string flat;
    const std::string utf8 = json_node_get_string(text);
    for (size_t i = 0; i < utf8.size(); ++i)
        if (!(utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n'))
            flat += utf8[i];
    call.text = utf8_to_latin1(controls_to_spaces(flat));
    // Measured after the conversion, so the limit counts characters as they are sent: "é" is two
    // bytes in UTF-8 but one here.
    if (call.text.size() > TAVRIN_RDS_MAX_CHARS)
        throw ParseError{format("RDS text has %zu characters; at most %zu are allowed",
                                call.text.size(), TAVRIN_RDS_MAX_CHARS)};
    return call;
}

// The path must have passed is_post_resource, because the last branch takes whatever is left for
// /api/scan/tune. A new resource needs an entry there and a branch here.
ApiCall read_call(const std::string& path, const Body& body)
{
    ApiCall call;
    if (path == "/api/tune")
        return tune_call(body);
    if (path == "/api/preset") {
        body.only({"preset", "frequency"});
        call.kind = ApiCall::kStorePreset;
        call.preset = preset_member(body);
        call.frequency = frequency_member(body);
        return call;
    }
    if (path == "/api/preset/tune") {
        body.only({"preset"});
        call.kind = ApiCall::kTunePreset;
        call.preset = preset_member(body);
        return call;
    }
    if (path == "/api/power")
        return power_call(body);
    if (path == "/api/rds")
        return rds_call(body);
    // Both scan calls take no members, so an empty body or {} will do.
    body.only({});
    call.kind = path == "/api/scan" ? ApiCall::kScan : ApiCall::kScanTune;
    return call;
}

bool is_post_resource(const std::string& path)
{
    for (const char* p : {"/api/tune", "/api/preset", "/api/preset/tune", "/api/power", "/api/rds",
                          "/api/scan", "/api/scan/tune"})
        if (path == p)
            return true;
    return false;
}

// json_builder_get_root hands over a reference, which is released here along with the generated
// text. The builder stays with the caller.
std::string to_json(JsonBuilder* builder)
{
    JsonNode* root = json_builder_get_root(builder);
    GObjectPtr<JsonGenerator> generator(json_generator_new());
    json_generator_set_root(generator.get(), root);
    gchar* text = json_generator_to_data(generator.get(), nullptr);
    std::string json = text;
    g_free(text);
    json_node_unref(root);
    return json;
}

// The scan's data file ("MHz level smoothed" on each line) as points of whole numbers:
// the frequency in 10 kHz, the level and the smoothed level.
std::vector<std::vector<unsigned>> read_scan_points(const std::string& path)
{
    // A file that cannot be opened gives no points. The cap of 1000 bounds the state's JSON, which
    // carries them all in each reply.
    std::vector<std::vector<unsigned>> points;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line) && points.size() < 1000) {
        double mhz = 0;
        unsigned level = 0, smooth = 0;
        // Lines without three numbers are skipped. The bounds on the frequency keep the conversion
        // to unsigned in range, and adding 0.5 rounds: a product just under 9730 still becomes
        // 9730, where plain truncation would give 9729.
        if (std::sscanf(line.c_str(), "%lf %u %u", &mhz, &level, &smooth) == 3 && mhz > 0 &&
            mhz < 1000)
            points.push_back({static_cast<unsigned>(mhz * 100 + 0.5), level, smooth});
    }
    return points;
}

}  // namespace

// Checks go from resource to method to body, so an unknown path gives 404 whatever its method. On
// success the call is set and the status stays 0; on a refusal the call stays empty.
ApiParse parse_api_call(const std::string& method, const std::string& path, const std::string& body)
{
    ApiParse parse;
    const bool state = path == "/api/state";
    if (!state && !is_post_resource(path)) {
        parse.status = 404;
        parse.reason = "there is no resource '" + path + "'";
        return parse;
    }
    if (method != (state ? "GET" : "POST")) {
        parse.status = 405;
        parse.reason = path + (state ? " takes GET" : " takes POST");
        return parse;
    }
    try {
        if (state) {
            if (!body.empty())
                throw ParseError{"GET takes no body"};
            parse.call = ApiCall{};
        } else {
            // Named so that it lives through read_call, which works on nodes that it owns.
            const Body json(body);
            parse.call = read_call(path, json);
        }
    } catch (const ParseError& e) {
        parse.status = 400;
        parse.reason = e.reason;
    }
    return parse;
}

ApiReply plain_reply(unsigned status, const std::string& reason)
{
    return {status, "text/plain; charset=utf-8", reason + "\n"};
}

// The command line is copied, but the environment is kept by reference and must outlive this
// object.
TransmitterApi::TransmitterApi(const CommandLine& cl, unsigned device, const Environment& env,
                               std::string scan_data)
    : cl_(cl), device_(device), env_(env), scan_data_(std::move(scan_data))
{
}

// The common path of the calls that need the transmitter: open a session, read the state, run the
// action, read the state again, and answer with it as JSON. An action reports success by a reply
// of status 200, whose body is replaced, and a refusal by any other reply, which goes out as it
// is. A Failure thrown on the way becomes an answer too.
template <class Action>
ApiReply TransmitterApi::with_transmitter(const char* row, Action action)
{
    ApiReply reply{200, "application/json", ""};
    // The page's look at the state, once a second, must not stall the server while
    // another program holds the transmitter: it says so at once. A change waits out a
    // moment's hold (follow-title sending a text) as the command would.
    const bool look = std::string(row) == "status";
    try {
        std::function<void(unsigned)> sleep = [](unsigned) {};
        // A look at the state gets a sleep that does nothing and, below, a wait of 0. For a change
        // the environment's sleep is used if it has one.
        if (!look)
            sleep = env_.sleep ? env_.sleep : [](unsigned ms) { g_usleep(ms * 1000ul); };
        Session s(*find_command(row), cl_, device_, no_input_, sink_, sink_, sleep, env_);
        reply = s.with_transmitter(look ? 0 : s.held_wait_ms(), [&] {
            // The read comes before the action because actions build on it: a step starts from the
            // frequency and a preset call from the presets just read.
            read_state(s);
            // A busy transmitter refuses changes, but a look goes on, since that is how a running
            // scan is followed.
            if (state_.busy && !look)
                return plain_reply(409, scan_.running
                                            ? "a power scan is running; try again when it has ended"
                                            : "the transmitter is busy; try again in a moment");
            ApiReply done = action(s);
            // Read once more so that the reply shows the effect of the action, not the state
            // before it.
            if (done.status == 200)
                read_state(s);
            return done;
        });
    } catch (const Failure& e) {
        // The old values are dropped, so that a lost transmitter is not shown with its last
        // frequency. The scan and the RDS text are kept apart from this state and survive.
        state_ = State{};
        state_.reason = e.message;
        // Asked for the state, the answer is the state: not connected, and why.
        reply = look ? ApiReply{200, "", ""} : plain_reply(503, e.message);
    }
    // What the session wrote is thrown away here; otherwise the buffer would grow from request to
    // request.
    sink_.str("");
    // Built last, after state_ has its final values, whether the transmitter was reached or a look
    // failed.
    if (reply.status == 200)
        reply = {200, "application/json", state_json()};
    return reply;
}

void TransmitterApi::read_state(Session& s)
{
    tavrin_info info{};
    if (s.call([&] { return tavrin_get_info(&info); }) != 0)
        s.fail("cannot read the transmitter's state");
    state_.connected = true;
    state_.reason.clear();
    state_.path = s.device_path();
    state_.fw_major = s.versions().fw_major;
    state_.fw_minor = s.versions().fw_minor;
    state_.frequency = info.freq;
    state_.power = info.power;
    state_.busy = info.busy;
    state_.preset[0] = info.preset[0];
    state_.preset[1] = info.preset[1];
}

// Maps each kind of call to a command's row and an action for with_transmitter. The call must come
// from parse_api_call or be as well formed, since the preset number is used as an index without
// another check.
ApiReply TransmitterApi::run(const ApiCall& call)
{
    const ApiReply ok{200, "", ""};
    switch (call.kind) {
    case ApiCall::kState:
        return with_transmitter("status", [&](Session& s) {
            // The only place where a scan moves on: unless the state is asked for, by a request or
            // by refresh, a finished scan is not noticed and its result is not fetched.
            if (scan_.running)
                advance_scan(s);
            return ok;
        });
    case ApiCall::kTune:
    case ApiCall::kStep:
    case ApiCall::kTunePreset:
        return with_transmitter("tune", [&](Session& s) {
            int count = call.frequency;
            if (call.kind == ApiCall::kStep) {
                // One step is 0.05 MHz, five counts: from 9730, -3 steps give 9715. The cast to
                // int lets a negative step subtract, and a result beyond the band stops at its
                // edge.
                count = static_cast<int>(state_.frequency) + call.steps * 5;
                count = count < TAVRIN_FREQ_MIN ? TAVRIN_FREQ_MIN : count;
                count = count > TAVRIN_FREQ_MAX ? TAVRIN_FREQ_MAX : count;
            } else if (call.kind == ApiCall::kTunePreset) {
                count = static_cast<int>(state_.preset[call.preset - 1]);
                // The preset comes from the transmitter and may hold anything, so it is checked
                // before tuning. An unusable one is refused with 409 and the frequency stays as it
                // was.
                if (count < TAVRIN_FREQ_MIN || count > TAVRIN_FREQ_MAX)
                    return plain_reply(
                        409, format("preset %u holds no frequency in the band", call.preset));
            }
            // Here 0.0 is the sign of failure, unlike the calls that return 0 for success.
            if (s.call([&] { return tavrin_set_frequency(count / 100.0f); }) == 0.0f)
                s.fail("cannot set the frequency");
            return ok;
        });
    case ApiCall::kStorePreset:
        return with_transmitter("preset", [&](Session& s) {
            if (s.call([&] {
                    // The library counts presets from 0, the API from 1.
                    return tavrin_set_preset(call.preset - 1, call.frequency / 100.0f);
                }) <= 0.0f)
                s.fail(format("cannot store preset %u", call.preset));
            return ok;
        });
    case ApiCall::kPower:
        return with_transmitter("power", [&](Session& s) {
            if (s.call([&] { return tavrin_set_power(call.power); }) != 0)
                s.fail("cannot set the transmit power");
            return ok;
        });
    case ApiCall::kRds:
        return with_transmitter("rds", [&](Session& s) {
            const int result = s.call([&] {
                return call.wrap ? tavrin_set_rds_wrap(call.text.c_str())
                                 : tavrin_set_rds_str(call.text.c_str());
            });
            if (result != 0)
                s.fail("cannot send the RDS text");
            // Remembered only after the text was sent, so a failed call leaves the last good one
            // on show. It is turned back into UTF-8 because the JSON needs it.
            rds_text_ = latin1_to_utf8(call.text);
            rds_wrap_ = call.wrap;
            return ok;
        });
    case ApiCall::kScan:
        return with_transmitter("scan", [&](Session& s) {
            if (s.call(tavrin_start_power_scan) != 0)
                s.fail("cannot start the power scan");
            // A new scan clears the old points, error and recommendation, so /api/scan/tune is
            // refused until this one has ended well. The progress starts at the lower band edge,
            // so that the first reply already shows a frequency.
            scan_ = Scan{};
            scan_.running = true;
            scan_.progress_mhz = TAVRIN_FREQ_MIN / 100.0f;
            return ok;
        });
    case ApiCall::kScanTune:
        // Decided from memory, without opening the transmitter.
        if (scan_.recommended.empty())
            return plain_reply(409, "no power scan has ended with a recommendation yet");
        return with_transmitter("tune", [&](Session& s) {
            const uint16_t count = scan_.recommended_count;
            if (s.call([&] { return tavrin_set_frequency(count / 100.0f); }) == 0.0f)
                s.fail("cannot tune to the recommended frequency");
            return ok;
        });
    }
    return plain_reply(500, "unknown call");
}

// The default ApiCall is a look at the state. Its reply can be dropped, because a failure is
// recorded in state_ and so appears in the JSON.
std::string TransmitterApi::refresh()
{
    run(ApiCall{});
    return state_json();
}

// As the scan command follows it: the error text tells a failed read from the end.
void TransmitterApi::advance_scan(Session& s)
{
    // Cleared first, so that an old error is not taken for a failure of this read.
    tavrin_clear_err();
    const float mhz = s.call(tavrin_get_power_scan_progress);
    if (tavrin_get_err()[0] != '\0') {
        // A failed read ends the following of the scan; its error stays in the state until another
        // scan starts.
        scan_.running = false;
        scan_.error = "cannot read the power scan progress: " + tavrin_err_line();
        return;
    }
    // A positive value is the frequency being measured, so the scan is still running.
    if (mhz > 0.0f) {
        scan_.progress_mhz = mhz;
        return;
    }
    finish_scan(s);
}

void TransmitterApi::finish_scan(Session& s)
{
    // Reset before the result is asked for, so that a scan without a result is not polled again.
    scan_.running = false;
    tavrin_clear_err();
    const float best = s.call([&] { return tavrin_get_power_scan_result(scan_data_.c_str()); });
    // A negative result is a failure. Others go through the same check as a typed frequency,
    // rounded to two decimals first: the float nearest 97.3 becomes "97.30" and then a count of
    // 9730.
    const auto count = best < 0.0f ? std::nullopt : parse_frequency(format("%.2f", best));
    if (!count) {
        scan_.error = "the power scan gave no result: " + tavrin_err_line();
        return;
    }
    scan_.recommended_count = *count;
    scan_.recommended = frequency_text(*count);
    // The library was given this path with the request for the result, so the file is read only
    // after that call.
    scan_.points = read_scan_points(scan_data_);
    read_state(s);
}

// Works from memory and the title note, without the transmitter. The members from device to
// presets exist only while connected is true, so a reader must look at that first; rds and scan
// are present either way.
std::string TransmitterApi::state_json() const
{
    GObjectPtr<JsonBuilder> b(json_builder_new());
    JsonBuilder* j = b.get();
    json_builder_begin_object(j);
    json_builder_set_member_name(j, "connected");
    json_builder_add_boolean_value(j, state_.connected);
    json_builder_set_member_name(j, "reason");
    json_builder_add_string_value(j, state_.reason.c_str());
    if (state_.connected) {
        json_builder_set_member_name(j, "device");
        json_builder_add_string_value(j, state_.path.c_str());
        json_builder_set_member_name(j, "firmware");
        json_builder_add_string_value(j, format("%u.%u", state_.fw_major, state_.fw_minor).c_str());
        json_builder_set_member_name(j, "frequency");
        json_builder_add_string_value(j, frequency_text(state_.frequency).c_str());
        json_builder_set_member_name(j, "power");
        json_builder_add_int_value(j, state_.power);
        json_builder_set_member_name(j, "busy");
        json_builder_add_boolean_value(j, state_.busy != 0);
        json_builder_set_member_name(j, "presets");
        json_builder_begin_array(j);
        for (unsigned p : state_.preset)
            json_builder_add_string_value(j, frequency_text(p).c_str());
        json_builder_end_array(j);
    }
    json_builder_set_member_name(j, "rds");
    json_builder_begin_object(j);
    json_builder_set_member_name(j, "text");
    // The text last sent from here, not one read back from the transmitter; it is empty until the
    // first is sent.
    json_builder_add_string_value(j, rds_text_.c_str());
    json_builder_set_member_name(j, "wrap");
    json_builder_add_boolean_value(j, rds_wrap_);
    // What a follow-title that runs beside us sent last; null when none runs. The file is
    // another program's: only a text is taken from it.
    json_builder_set_member_name(j, "follow_title");
    const std::optional<std::string> title = read_title_note();
    // The note is checked as UTF-8 because the JSON must be valid whatever the other program
    // wrote; a damaged note is shown as null.
    if (title && g_utf8_validate(title->data(), static_cast<gssize>(title->size()), nullptr))
        json_builder_add_string_value(j, title->c_str());
    else
        json_builder_add_null_value(j);
    json_builder_end_object(j);
    json_builder_set_member_name(j, "scan");
    json_builder_begin_object(j);
    json_builder_set_member_name(j, "running");
    json_builder_add_boolean_value(j, scan_.running);
    json_builder_set_member_name(j, "progress");
    json_builder_add_string_value(j, format("%.2f", scan_.progress_mhz).c_str());
    json_builder_set_member_name(j, "recommended");
    json_builder_add_string_value(j, scan_.recommended.c_str());
    json_builder_set_member_name(j, "error");
    json_builder_add_string_value(j, scan_.error.c_str());
    json_builder_set_member_name(j, "points");
    json_builder_begin_array(j);
    // Each point is an array of three whole numbers, for example [9730, 42, 40] for 97.30 MHz, its
    // level and the smoothed level. Frequencies elsewhere in the state are strings in MHz.
    for (const auto& point : scan_.points) {
        json_builder_begin_array(j);
        for (unsigned v : point)
            json_builder_add_int_value(j, v);
        json_builder_end_array(j);
    }
    json_builder_end_array(j);
    json_builder_end_object(j);
    json_builder_end_object(j);
    return to_json(j);
}

}  // namespace tavrinctl
