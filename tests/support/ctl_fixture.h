// Fixture of the tavrinctl tests: the command runs in-process on the emulated bus
// (emulated_bus_fixture.h), whose clock moves only when the command sleeps, with its own
// streams, and with the user's data directory in a scratch directory.
#ifndef TAVRIN_TESTS_CTL_FIXTURE_H
#define TAVRIN_TESTS_CTL_FIXTURE_H

#include <gtest/gtest.h>

#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include "ctl.h"
#include "emulated_bus_fixture.h"
#include "scratch_dir.h"
#include "slurp.h"
#include "test_env.h"

struct CtlResult {
    int status;
    std::string out;
    std::string err;
};

class CtlTest : public EmulatedBusTest {
protected:
    void SetUp() override
    {
        EmulatedBusTest::SetUp();
        env.platform = &bus;
        env.sleep = [this](unsigned ms) { clock.advance(ms); };
    }

    CtlResult Run(std::vector<std::string> args, const std::string& input = "")
    {
        std::istringstream in(input);
        return RunReading(std::move(args), in);
    }

    CtlResult RunReading(std::vector<std::string> args, std::istream& in)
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
    static std::vector<int> SetIds(const tavrin_emu::TransmitterModel& model)
    {
        std::vector<int> ids;
        for (const auto& record : model.log())
            if (record.kind == tavrin_emu::ReportRecord::Set)
                ids.push_back(record.bytes.empty() ? -1 : record.bytes[0]);
        return ids;
    }

    tavrinctl::Environment env;
    ScratchDir scratch;
    // The user's data folder is "tavrin" in the scratch directory.
    ScopedEnv data_home{kDataHomeVariable, scratch.path()};
};

#endif
