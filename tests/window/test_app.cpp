// The tool as a user starts it: the demo program on its emulated transmitter, from the
// banner to the exit line, ended the way a desktop session ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "../report/test_support.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(DemoProgram, StartsValidatesTheEmulatedTransmitterAndEndsCleanlyOnSigterm)
{
    ScratchDir scratch;
    setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
    // No accessibility bus runs under Xvfb; GTK's bridge to it only adds noise.
    setenv("NO_AT_BRIDGE", "1", 1);
    const ChildHandle child = spawn_child({TAVRIN_DEMO_PATH}, scratch.path());
    ASSERT_GT(child.pid, 0);
    const bool validated =
        wait_for_text(child.err_path, "tavrin: Device firmware 1.0\n", 20) &&
        wait_for_text(child.err_path, "busy=00\n", 10);
    kill(child.pid, SIGTERM);
    const int status = wait_exit(child.pid, 20);
    const std::string err = slurp(child.err_path);
    ASSERT_TRUE(validated) << err;
    EXPECT_EQ(status, 0) << err;

    const std::vector<std::string> lines = Lines(err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "tavrin: Tavrin GUI tool version 0.9 (rev 154, Mar 17 2009 14:17:26)");
    EXPECT_EQ(lines.back(), "tavrin: Exit GUI tool");
    EXPECT_NE(err.find("tavrin: PowerScan data file: '" + scratch.path() + "/tavrin/tavrin-pwr.dat'"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("tavrin: Device connected\n"), std::string::npos);
    // Log lines and nothing else on standard error.
    for (const std::string& line : lines) {
        if (line.rfind("tavrin-demo: ", 0) != 0) {
            EXPECT_EQ(line.rfind("tavrin: ", 0), 0u) << line;
        }
    }
}

} // namespace
