// tavrinctl follow-title, the program itself, on a transmitter behind the kernel's HID
// core, with a media player on a private session bus changing songs: the commands that
// a user runs meanwhile succeed, their reports and follow-title's never mix, and a long
// hold (this process's lock, standing in for the window) makes follow-title wait, say
// so once and send the newest title when it is free. And tavrinctl serve beside it: tunes
// from the web API while the titles go out, each whole. The machine needs dbus-daemon,
// tavrinctl and the test player in /opt/tavrin; run-tests.sh puts them there where it
// can (not in a machine of another architecture).
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "child_process.h"
#include "ctl.h"
#include "free_port.h"
#include "kernel_fixture.h"
#include "scratch_dir.h"
#include "session_bus.h"
#include "slurp.h"
#include "test_player.h"

namespace kernel_tests {
namespace {

constexpr char kTavrinctl[] = "/opt/tavrin/tavrinctl";

class FollowTitleProgram : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        if (access("/opt/tavrin/dbus-daemon", X_OK) != 0 || access(kTavrinctl, X_OK) != 0)
            GTEST_SKIP() << "this machine has no dbus-daemon and tavrinctl in /opt/tavrin";
    }

    int ctl(std::vector<std::string> args)
    {
        args.insert(args.begin(), "tavrinctl");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::istringstream in;
        std::ostringstream out, err;
        const int status =
            tavrinctl::tavrinctl_main(static_cast<int>(args.size()), argv.data(), in, out, err);
        if (status != 0)
            ADD_FAILURE() << args[1] << ": " << err.str();
        return status;
    }
};

TEST_P(FollowTitleProgram, CommandsAndTheWindowUseTheTransmitterWhileItRuns)
{
    EnvSetting no_runtime_dir("XDG_RUNTIME_DIR", nullptr);
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer player("vlc");
    ASSERT_TRUE(player.ok() && player.signal_changes() && player.play("Moby", "Porcelain"));
    const int n = plug();
    ASSERT_TRUE(!HasFailure());
    ScratchDir dir;
    const ChildHandle child = spawn_child({kTavrinctl, "follow-title"}, dir.path());
    ASSERT_GT(child.pid, 0);
    EXPECT_TRUE(wait_for_text(child.out_path, "RDS text sent: Moby - Porcelain\n", 10))
        << slurp(child.err_path);

    // Songs a little over a second apart, and between them the user's commands.
    const std::string data = dir.file("scan.dat");
    const std::vector<std::vector<std::string>> commands = {
        {"tune", "99.5"}, {"preset", "1", "101.3"}, {"power", "off"},
        {"power", "on"},  {"rds", "Hello"},         {"scan", "--tune", "--data", data},
    };
    for (size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i][0]);
        const std::string song = "Song " + std::to_string(i);
        ASSERT_TRUE(player.play("Moby", song));
        EXPECT_EQ(ctl(commands[i]), 0);
        EXPECT_TRUE(wait_for_text(child.out_path, "RDS text sent: Moby - " + song + "\n", 10))
            << slurp(child.err_path);
        usleep(1100 * 1000);
    }

    // The window holds the transmitter for as long as it is open.
    const int fd = open(bus.hidraw_path(n).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    ASSERT_TRUE(player.play("Moby", "Honey"));
    ASSERT_TRUE(player.play("Moby", "Natural Blues"));
    EXPECT_TRUE(wait_for_text(child.err_path,
                              "titles wait while tavrin_kernel_tests (process " +
                                  std::to_string(getpid()) + ") holds the transmitter\n",
                              10))
        << slurp(child.err_path);
    EXPECT_EQ(slurp(child.out_path).find("Honey"), std::string::npos);
    close(fd);
    EXPECT_TRUE(wait_for_text(child.out_path, "RDS text sent: Moby - Natural Blues\n", 10))
        << slurp(child.err_path);

    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_exit(child.pid, 10), 0) << "-1: it did not end";
    const std::string err = slurp(child.err_path);
    EXPECT_EQ(err.find("titles wait"), err.rfind("titles wait")) << "said once:\n" << err;
    EXPECT_EQ(slurp(child.out_path).find("Honey"), std::string::npos);
    EXPECT_EQ(mixed_into_a_text(log(n)), "");
    EXPECT_EQ(sent(n, 1).size(), 2u) << "the tune and the scan's";
}

KERNEL_TEST_SUITE(FollowTitleProgram);

struct HttpAnswer {
    int status = 0;  // 0 when no answer came
    std::string body;
    std::string error;
};

// A program's request to the API, as curl would make it: a connection of its own, closed
// after the answer.
HttpAnswer http_request(const std::string& method, unsigned port, const std::string& path,
                        const std::string& token, const std::string& body)
{
    HttpAnswer answer;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        answer.error = std::strerror(errno);
        return answer;
    }
    const timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        answer.error = std::string("connect: ") + std::strerror(errno);
        close(fd);
        return answer;
    }
    const std::string request =
        method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nAuthorization: Bearer " + token +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    for (size_t at = 0; at < request.size();) {
        const ssize_t n = send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
            answer.error = std::string("send: ") + std::strerror(errno);
            close(fd);
            return answer;
        }
        at += static_cast<size_t>(n);
    }
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<size_t>(n));
    if (n < 0)
        answer.error = std::string("recv: ") + std::strerror(errno);
    close(fd);
    if (std::sscanf(reply.c_str(), "HTTP/1.%*d %d", &answer.status) != 1)
        answer.status = 0;
    const size_t head_end = reply.find("\r\n\r\n");
    answer.body = head_end == std::string::npos ? reply : reply.substr(head_end + 4);
    return answer;
}

HttpAnswer http_post(unsigned port, const std::string& path, const std::string& token,
                     const std::string& body)
{
    return http_request("POST", port, path, token, body);
}

// One transmitter, as a small car set-up has it: follow-title on the player, and the
// phone's page. A single machine shows the sharing; the USB transmitter adds nothing
// that the tests above do not cover.
class ServeBesideFollowTitle : public FollowTitleProgram {};

// Programs that a failed assertion leaves running must not outlive their test.
struct EndAtExit {
    std::vector<pid_t> pids;
    ~EndAtExit()
    {
        for (pid_t pid : pids)
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
    }
};

TEST_P(ServeBesideFollowTitle, TunesFromTheApiAndTitlesNeverMix)
{
    // The user's runtime folder, where follow-title leaves the page its text; no bus.
    ScratchDir runtime;
    EnvSetting runtime_dir("XDG_RUNTIME_DIR", runtime.path().c_str());
    EnvSetting no_unit_runtime("RUNTIME_DIRECTORY", nullptr);
    ScratchDir state;
    EnvSetting state_home("XDG_STATE_HOME", state.path().c_str());
    EnvSetting no_unit_state("STATE_DIRECTORY", nullptr);
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer player("vlc");
    ASSERT_TRUE(player.ok() && player.signal_changes() && player.play("Moby", "Porcelain"));
    const int n = plug();
    ASSERT_TRUE(!HasFailure());

    EndAtExit children;
    const unsigned port = free_port();
    ScratchDir serve_dir;
    const ChildHandle server = spawn_child(
        {kTavrinctl, "serve", "--listen", "127.0.0.1:" + std::to_string(port)}, serve_dir.path());
    children.pids.push_back(server.pid);
    ASSERT_GT(server.pid, 0);
    ASSERT_TRUE(wait_for_text(
        server.out_path, "Serving the page on http://127.0.0.1:" + std::to_string(port) + "/", 10))
        << slurp(server.err_path);
    std::string token = slurp(state.file("tavrin/web-token"));
    ASSERT_FALSE(token.empty());
    token.pop_back();  // the newline

    ScratchDir follow_dir;
    const ChildHandle follower = spawn_child({kTavrinctl, "follow-title"}, follow_dir.path());
    children.pids.push_back(follower.pid);
    ASSERT_GT(follower.pid, 0);

    // Tunes every 100 ms (the API's rate allows ten a second) from a song's change until
    // its title has gone out, so that tunes come while each text is being sent. Typed
    // with a point and with a comma, as a phone's keyboard gives them.
    std::vector<Bytes> tuned;
    const std::vector<std::string> songs = {"Porcelain", "Song 1", "Song 2"};
    for (size_t i = 0; i < songs.size(); ++i) {
        SCOPED_TRACE(songs[i]);
        if (i > 0) {
            ASSERT_TRUE(player.play("Moby", songs[i]));
        }
        const std::string sent_line = "RDS text sent: Moby - " + songs[i] + "\n";
        const long long until = test_clock_ms() + 10000;
        bool title_out = false;
        while (!title_out && test_clock_ms() < until) {
            const unsigned count = 8800 + 10 * static_cast<unsigned>(tuned.size() % 200);
            const std::string mhz = std::to_string(count / 100) + (tuned.size() % 2 ? "," : ".") +
                                    std::to_string(count / 10 % 10) + "0";
            const HttpAnswer a =
                http_post(port, "/api/tune", token, "{\"frequency\": \"" + mhz + "\"}");
            ASSERT_EQ(a.status, 200) << a.error << a.body << slurp(server.err_path);
            EXPECT_NE(a.body.find("\"frequency\":\"" + std::to_string(count / 100) + "." +
                                  std::to_string(count / 10 % 10) + "0\""),
                      std::string::npos)
                << a.body;
            tuned.push_back({1, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
            title_out = slurp(follower.out_path).find(sent_line) != std::string::npos;
            usleep(100 * 1000);
        }
        EXPECT_TRUE(title_out) << slurp(follower.err_path);
        // The page's state has the text as follow-title sent it.
        const HttpAnswer state = http_request("GET", port, "/api/state", token, "");
        EXPECT_NE(state.body.find("\"follow_title\":\"Moby - " + songs[i] + "\""),
                  std::string::npos)
            << state.error << state.body;
        // Word wrap lays the text out in the display's segments of eight, padded with spaces.
        std::istringstream on_air(model(n, [](TransmitterModel& m) { return m.rds_text(); }));
        std::string word, words;
        while (on_air >> word)
            words += (words.empty() ? "" : " ") + word;
        EXPECT_EQ(words, "Moby - " + songs[i]);
    }

    kill(follower.pid, SIGTERM);
    kill(server.pid, SIGTERM);
    EXPECT_EQ(wait_exit(follower.pid, 10), 0) << slurp(follower.err_path);
    EXPECT_EQ(wait_exit(server.pid, 10), 0) << slurp(server.err_path);
    EXPECT_EQ(slurp(server.err_path), "");
    EXPECT_EQ(access(runtime.file("tavrin-follow-title/title").c_str(), F_OK), -1)
        << "follow-title left its text behind";
    EXPECT_EQ(mixed_into_a_text(log(n)), "");
    EXPECT_EQ(sent(n, 1), tuned) << "every tune of the API, in order, and no other";
}

INSTANTIATE_TEST_SUITE_P(On, ServeBesideFollowTitle, ::testing::Values(Kind::Uhid), kind_name);

}  // namespace
}  // namespace kernel_tests
