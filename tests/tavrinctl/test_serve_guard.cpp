// The guards of tavrinctl serve on their own: which Host and Origin headers name the
// server, the token's comparison and file, the listen address, and the bounds per
// client.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "scratch_dir.h"
#include "serve_guard.h"
#include "session.h"
#include "slurp.h"
#include "write_file.h"

using namespace tavrinctl;

namespace {

// Calls the guard functions directly, with no server or socket, so each rule is checked by plain
// strings and numbers. Checks on a request answer with a boolean, while a bad listen address or
// token file is reported by an exception whose message is compared. The per-client bounds get the
// time as an argument, so a second passes without sleeping. Token files live in a scratch
// directory made anew for each test that needs one.
struct HostCase {
    const char* host;
    bool allowed;
};

TEST(ServeGuard, TakesAddressesLocalhostAndItsOwnNameOnItsPortOnly)
{
    // The port must be present and equal to 8780, and the host must match as a whole:
    // carpi.evil.example begins with the server's name and 127.0.0.1.evil with an address, yet
    // both are refused. 1.2.3 has too few parts and 256 exceeds an octet.
    const HostCase cases[] = {
        {"127.0.0.1:8780", true},
        {"192.168.4.1:8780", true},
        {"[::1]:8780", true},
        {"localhost:8780", true},
        {"LocalHost:8780", true},
        {"carpi:8780", true},
        {"carpi.local:8780", true},
        {"127.0.0.1", false},
        {"127.0.0.1:80", false},
        {"evil.example:8780", false},
        {"carpi.evil.example:8780", false},
        {"127.0.0.1.evil:8780", false},
        {"", false},
        {":8780", false},
        {"[evil]:8780", false},
        {"1.2.3:8780", false},
        {"256.1.1.1:8780", false},
    };
    for (const HostCase& c : cases)
        EXPECT_EQ(host_allowed(c.host, 8780, "carpi"), c.allowed) << c.host;
}

TEST(ServeGuard, TakesNoOriginOrItsOwn)
{
    EXPECT_TRUE(origin_allowed("", "127.0.0.1:8780"));
    EXPECT_TRUE(origin_allowed("http://127.0.0.1:8780", "127.0.0.1:8780"));
    EXPECT_FALSE(origin_allowed("http://127.0.0.1:8781", "127.0.0.1:8780"));
    EXPECT_FALSE(origin_allowed("https://127.0.0.1:8780", "127.0.0.1:8780"));
    EXPECT_FALSE(origin_allowed("null", "127.0.0.1:8780"));
    EXPECT_FALSE(origin_allowed("http://evil.example", "127.0.0.1:8780"));
}

TEST(ServeGuard, MatchesTheWholeTokenOnly)
{
    const std::string token = "00112233445566778899aabbccddeeff";
    EXPECT_TRUE(token_matches(token, token));
    EXPECT_FALSE(token_matches(token.substr(0, 31), token));
    EXPECT_FALSE(token_matches(token + "0", token));
    EXPECT_FALSE(token_matches("", token));
    // Two empty strings are equal, yet must not match: an empty expected token would otherwise
    // admit a request that sends none.
    EXPECT_FALSE(token_matches("", ""));
    EXPECT_FALSE(token_matches("10112233445566778899aabbccddeeff", token));
}

TEST(ServeGuard, ReadsListenAddresses)
{
    EXPECT_EQ(parse_listen_address("0.0.0.0:8780").host, "0.0.0.0");
    EXPECT_EQ(parse_listen_address("[::]:80").host, "::");
    EXPECT_EQ(parse_listen_address("127.0.0.1:65535").port, 65535u);
    // Each entry breaks one rule: no address, a name instead of an address, an empty port, a
    // hexadecimal port, a port one above 65535, IPv6 without brackets, and brackets around
    // something that is no address.
    for (const char* wrong : {"8780", "localhost:8780", "127.0.0.1:", "127.0.0.1:0x10",
                              "127.0.0.1:65536", "::1:8780", "[x]:1"}) {
        try {
            parse_listen_address(wrong);
            ADD_FAILURE() << wrong << " was taken";
        } catch (const UsageError& e) {
            EXPECT_THAT(e.message, testing::HasSubstr("--listen takes ADDRESS:PORT")) << wrong;
        }
    }
}

TEST(ServeGuard, MakesAPrivateTokenOnceAndKeepsIt)
{
    ScratchDir scratch;
    // Neither "state" nor "state/tavrin" exists yet, so both levels must be created on the way.
    const std::string dir = scratch.path() + "/state/tavrin";
    const std::string token = load_or_make_token(dir);
    EXPECT_THAT(token, testing::MatchesRegex("[0-9a-f]{32}"));
    struct stat st {};
    ASSERT_EQ(stat((dir + "/web-token").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The second call must read the stored token back; a different directory must get a different
    // one.
    EXPECT_EQ(load_or_make_token(dir), token);
    EXPECT_NE(load_or_make_token(scratch.path() + "/other"), token);
}

TEST(ServeGuard, RefusesATokenFileThatHoldsNoToken)
{
    ScratchDir scratch;
    write_file(scratch.path() + "/web-token", "not a token\n");
    try {
        load_or_make_token(scratch.path());
        ADD_FAILURE() << "taken";
    } catch (const Failure& e) {
        EXPECT_THAT(e.message, testing::HasSubstr("holds no token"));
    }
}

TEST(ServeGuard, BoundsTheRateOfEachClient)
{
    ClientBounds bounds;
    // The clock stands at 1000 throughout, so nothing is refilled and the request after the burst
    // is refused. Client "b" has its own allowance.
    for (unsigned i = 0; i < ClientBounds::kBurst; ++i)
        EXPECT_TRUE(bounds.take_request("a", 1000)) << i;
    EXPECT_FALSE(bounds.take_request("a", 1000));
    EXPECT_TRUE(bounds.take_request("b", 1000));
    // A second later, a second's worth comes back.
    for (unsigned i = 0; i < ClientBounds::kPerSecond; ++i)
        EXPECT_TRUE(bounds.take_request("a", 2000)) << i;
    EXPECT_FALSE(bounds.take_request("a", 2000));
}

TEST(ServeGuard, WaitsLongerForEachWrongTokenInARow)
{
    ClientBounds bounds;
    EXPECT_EQ(bounds.wrong_token("a"), 250u);
    EXPECT_EQ(bounds.wrong_token("a"), 500u);
    EXPECT_EQ(bounds.wrong_token("b"), 250u);
    // Doubling from 250 reaches 8000 at the sixth wrong token in a row. The check below is the
    // thirteenth, which would be 1024000 without the cap.
    for (int i = 0; i < 10; ++i)
        bounds.wrong_token("a");
    EXPECT_EQ(bounds.wrong_token("a"), 8000u);
    // A right token ends the row, so the next wrong one starts at 250 again.
    bounds.right_token("a");
    EXPECT_EQ(bounds.wrong_token("a"), 250u);
}

}  // namespace
