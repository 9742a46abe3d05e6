// Faults met by tavrinctl, in-process on the emulated transmitter and as the built
// program: the transmitter pulled out at every report of each command, every report
// refused in turn, a transmitter busy for ever or held by another program, a data file
// or an output that cannot be written, gnuplot crashing. For each: the exit status is
// a failure, the message says what happened, and nothing is claimed or lost.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "ctl_fixture.h"
#include "old_scan_data.h"

namespace {

using tavrin_emu::ReportRecord;
using tavrin_emu::TransmitterModel;

struct Command {
    const char* name;
    std::vector<std::string> args;
    // What the standard output says once the command has done its work.
    const char* success;
};

class CtlFaultTest : public CtlTest {
protected:
    void SetUp() override
    {
        CtlTest::SetUp();
        data = scratch.file("scan.dat");
    }

    std::vector<Command> Commands() const
    {
        return {
            {"status", {"status"}, "Firmware version: 0.9"},
            {"tune", {"tune", "99.5"}, "Frequency set to 99.50 MHz"},
            {"preset", {"preset", "2", "101.6"}, "Preset 2 set to 101.60 MHz"},
            {"power", {"power", "off"}, "Transmit power"},
            {"rds", {"rds", "--raw", std::string(60, 'R')}, "RDS text sent"},
            {"scan", {"scan", "--tune", "--data", data}, "Frequency set to 102.80 MHz"},
        };
    }

    // Runs a command on a fresh transmitter with `fault` called after exchange `n`
    // (0: before the first). The reports that crossed, in order.
    std::vector<ReportRecord> RunWith(const Command& c, int n,
                                      const std::function<void(TransmitterModel&, int)>& fault,
                                      CtlResult* result, TransmitterModel** model)
    {
        bus.after_exchange = nullptr;
        bus.unplug_all();
        tavrin_reset_fw_old_for_tests();
        std::ofstream(data) << kOldData;
        TransmitterModel& tx = Plug();
        *model = &tx;
        std::vector<ReportRecord> seen;
        std::function<void(int)> at_exchange;
        if (fault)
            at_exchange = [&](int number) { fault(tx, number); };
        FaultAfterExchange(n, at_exchange, seen);
        *result = Run(c.args);
        bus.after_exchange = nullptr;
        return seen;
    }

    std::string data;
};

// Reports that only read leave nothing undone when refused after the last change.
void ExpectToldAndNotClaimed(const Command& c, const CtlResult& r)
{
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    ASSERT_FALSE(r.err.empty());
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_EQ(last.rfind("tavrinctl: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out.find(c.success), std::string::npos) << r.out;
}

TEST_F(CtlFaultTest, UnpluggedAtEveryReportOfEveryCommand)
{
    for (const Command& c : Commands()) {
        CtlResult clean;
        TransmitterModel* tx = nullptr;
        const size_t length = RunWith(c, -1, nullptr, &clean, &tx).size();
        ASSERT_EQ(clean.status, 0) << c.name << ": " << clean.err;
        for (size_t n = 0; n < length; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", unplugged after report " + std::to_string(n));
            CtlResult r;
            RunWith(c, static_cast<int>(n),
                    [&](TransmitterModel&, int) { bus.unplug_all(); }, &r, &tx);
            ExpectToldAndNotClaimed(c, r);
            ExpectOldOrWholeData(slurp(data));
        }
    }
}

TEST_F(CtlFaultTest, EveryReportRefusedInTurn)
{
    for (const Command& c : Commands()) {
        CtlResult clean;
        TransmitterModel* tx = nullptr;
        const std::vector<ReportRecord> reports = RunWith(c, -1, nullptr, &clean, &tx);
        for (size_t i = 0; i < reports.size(); ++i) {
            const ReportRecord& target = reports[i];
            const uint8_t id = target.bytes.at(0);
            SCOPED_TRACE(std::string(c.name) + ", report " + std::to_string(i + 1) + " (id " +
                         std::to_string(id) + ") refused");
            CtlResult r;
            RunWith(c, static_cast<int>(i),
                    [&](TransmitterModel& model, int) { RefuseEveryTry(model, target); }, &r,
                    &tx);
            if (std::string(c.name) == "status" && id == 10) {
                // Report 10 refused: the version comes from nowhere, which is said.
                EXPECT_EQ(r.status, 1);
                EXPECT_NE(r.err.find("cannot read the firmware version"), std::string::npos) << r.err;
                continue;
            }
            ExpectToldAndNotClaimed(c, r);
            EXPECT_NE(r.err.find("USB "), std::string::npos) << r.err;
            ExpectOldOrWholeData(slurp(data));
        }
    }
}

TEST_F(CtlFaultTest, BusyForEverIsGivenUpWithTheReason)
{
    tavrin_emu::TransmitterConfig config = Idle();
    config.busy_after_plug_ms = UINT64_MAX / 2;
    TransmitterModel& tx = Plug(config);
    const CtlResult r = Run({"tune", "99.5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tavrinctl: the transmitter stayed busy (busy byte 01)"), std::string::npos)
        << r.err;
    EXPECT_TRUE(tx.sent(1).empty());
}

// The window (or another tavrinctl) holds the transmitter: this one names it, in plain
// words, and changes nothing.
TEST_F(CtlFaultTest, ATransmitterHeldByAnotherInstanceIsNamed)
{
    const int number = bus.plug_transmitter(Idle());
    bus.hold_by_other(number, true);
    for (const Command& c : Commands()) {
        SCOPED_TRACE(c.name);
        const CtlResult r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tavrinctl: transmitter 0 (" + bus.path(number) +
                             ") is held by another program\n");
    }
    EXPECT_TRUE(bus.transmitter(number)->log().empty());
}

// The built program, with its own emulated transmitter.
class CtlProgramFaultTest : public CtlTest {
protected:
    ChildResult Program(std::vector<std::string> args, const ChildStreams& streams = {})
    {
        args.insert(args.begin(), {TAVRINCTL_BINARY, "--emulate"});
        return run_child(args, scratch.path(), streams);
    }
};

TEST_F(CtlProgramFaultTest, DataFileThatCannotBeWrittenFailsAndKeepsTheOldOne)
{
    std::ofstream(scratch.file("a-file")) << "x";
    struct Case {
        const char* name;
        std::string data;
    };
    const Case cases[] = {
        {"directory is a file", scratch.file("a-file/scan.dat")},
        {"disk full", "/dev/full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult r = Program({"scan", "--data", c.data});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("tavrinctl: "), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Data written"), std::string::npos) << r.out;
    }

    // The default data file in a data directory that is a file.
    setenv("XDG_DATA_HOME", scratch.file("a-file").c_str(), 1);
    const ChildResult r = Program({"scan"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("tavrinctl: "), std::string::npos) << r.err;
    EXPECT_EQ(slurp(scratch.file("a-file")), "x");
}

TEST_F(CtlProgramFaultTest, AFullOutputIsAWriteError)
{
    ChildStreams streams;
    streams.out = "/dev/full";
    const ChildResult r = Program({"status"}, streams);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tavrinctl: write error"), std::string::npos) << r.err;
}

TEST_F(CtlProgramFaultTest, ACrashingGnuplotIsToldAndTheDataFileKept)
{
    std::filesystem::create_directory(scratch.file("bin"));
    const std::string gnuplot = scratch.file("bin/gnuplot");
    std::ofstream(gnuplot) << "#!/bin/sh\nkill -SEGV $$\n";
    std::filesystem::permissions(gnuplot, std::filesystem::perms(0755));
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (scratch.file("bin") + ":" + saved).c_str(), 1);
    const std::string data = scratch.file("scan.dat");
    const ChildResult r = Program({"scan", "--data", data, "--plot", scratch.file("scan.png")});
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("tavrinctl: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Plot written"), std::string::npos) << r.out;
    const std::string text = slurp(data);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 206);
}

}  // namespace
