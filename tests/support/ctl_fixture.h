// Fixture of the tavrinctl tests: the command runs in-process on a fresh emulated bus
// whose clock moves only when the command sleeps, with its own streams, and with the
// user's data directory in a scratch directory.
#ifndef TAVRIN_TESTS_TAVRINCTL_CTL_FIXTURE_H
#define TAVRIN_TESTS_TAVRINCTL_CTL_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ctl.h"
#include "emulated_bus.h"
#include "emulated_transmitter.h"
#include "tavrin_internal.h"
#include "scratch_dir.h"
#include "slurp.h"
#include "test_env.h"


struct CtlResult {
    int status;
    std::string out;
    std::string err;
};

class CtlTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The library remembers an earlier-layout transmitter for the whole process.
        tavrin_reset_fw_old_for_tests();
        env.platform = &bus;
        env.sleep = [this](unsigned ms) { clock.advance(ms); };
    }

    // A transmitter that is ready at once; tests change the one field they are about.
    static tavrin_emu::TransmitterConfig ready()
    {
        tavrin_emu::TransmitterConfig config;
        config.busy_after_plug_ms = 0;
        return config;
    }

    tavrin_emu::TransmitterModel& plug(const tavrin_emu::TransmitterConfig& config = ready())
    {
        return *bus.transmitter(bus.plug_transmitter(config));
    }

    CtlResult run(std::vector<std::string> args, const std::string& input = "")
    {
        std::istringstream in(input);
        return run_reading(std::move(args), in);
    }

    CtlResult run_reading(std::vector<std::string> args, std::istream& in)
    {
        args.insert(args.begin(), "tavrinctl");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::ostringstream out, err;
        const int status = tavrinctl::tavrinctl_main(static_cast<int>(args.size()), argv.data(),
                                                     in, out, err, env);
        return {status, out.str(), err.str()};
    }

    // Identifiers of the reports the host sent, in order.
    static std::vector<int> set_ids(const tavrin_emu::TransmitterModel& model)
    {
        std::vector<int> ids;
        for (const auto& record : model.log())
            if (record.kind == tavrin_emu::ReportRecord::Set)
                ids.push_back(record.bytes.empty() ? -1 : record.bytes[0]);
        return ids;
    }

    tavrin_emu::ManualClock clock;
    tavrin_emu::EmulatedBus bus{clock};
    tavrinctl::Environment env;
    ScratchDir scratch;
    // The user's data folder is "tavrin" in the scratch directory.
    ScopedEnv data_home{kDataHomeVariable, scratch.path()};
};

#endif
