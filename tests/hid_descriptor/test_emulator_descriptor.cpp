// The emulated transmitter hands out the descriptor of a real transmitter with the same
// firmware, so the transport (and Windows' HID class, which refuses a read shorter than
// the declared report) learns the same report lengths from it as from the real device.
#include <gtest/gtest.h>

#include "descriptor_fixtures.h"
#include "emulated_transmitter.h"
#include "report_descriptor.h"

namespace {

using tavrin_emu::InfoLayout;
using tavrin_emu::TransmitterConfig;

struct FirmwareCase {
    const char* name;
    TransmitterConfig config;
    const fixtures::Bytes* descriptor;
};

// GoogleTest prints a parameter when it registers the test; by default it dumps the
// struct's bytes, padding included, which memcheck reports as uninitialised.
void PrintTo(const FirmwareCase& c, std::ostream* out)
{
    *out << c.name;
}

class EmulatedTransmitterDescriptor : public testing::TestWithParam<FirmwareCase> {};

TEST_P(EmulatedTransmitterDescriptor, IsTheRealTransmitters)
{
    const std::vector<uint8_t> emulated =
        tavrin_emu::TransmitterModel::report_descriptor(GetParam().config);
    EXPECT_EQ(fixtures::Bytes(emulated.begin(), emulated.end()), *GetParam().descriptor);
    HIDCaps caps{};
    std::string error;
    ASSERT_TRUE(hid_parse_report_descriptor(emulated.data(), emulated.size(), &caps, &error))
        << error;
    EXPECT_EQ(caps.FeatureReportByteLength, 63);
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, EmulatedTransmitterDescriptor,
    testing::Values(FirmwareCase{"Current", TransmitterConfig{}, &fixtures::kTransmitter},
                    FirmwareCase{"Earlier", tavrin_emu::earlier_firmware_config(),
                                 &fixtures::kTransmitterEarlierFirmware}),
    [](const testing::TestParamInfo<FirmwareCase>& info) { return std::string(info.param.name); });

// Every report the model answers or accepts is declared at exactly that length, and no
// other, whatever the combination of layout and version report.
TEST(EmulatedTransmitterDescriptorLengths, FollowTheModelInEveryCombination)
{
    for (InfoLayout layout : {InfoLayout::Current, InfoLayout::Earlier}) {
        for (bool versions : {true, false}) {
            TransmitterConfig config;
            config.layout = layout;
            config.has_versions_report = versions;
            tavrin_emu::ManualClock clock;
            const tavrin_emu::TransmitterModel model(config, clock);
            const std::vector<uint8_t> d = tavrin_emu::TransmitterModel::report_descriptor(config);
            for (int id = 1; id <= 255; ++id) {
                // Only the items before report `id` and its own group.
                std::vector<uint8_t> one(d.begin(), d.begin() + 14);
                for (size_t at = 14; at + 8 <= d.size(); at += 8) {
                    if (d[at + 1] == id)
                        one.insert(one.end(), d.begin() + long(at), d.begin() + long(at) + 8);
                }
                one.push_back(0xC0);
                HIDCaps caps{};
                ASSERT_TRUE(hid_parse_report_descriptor(one.data(), one.size(), &caps, nullptr));
                EXPECT_EQ(caps.FeatureReportByteLength, model.feature_length(uint8_t(id)))
                    << "report " << id << (layout == InfoLayout::Current ? " current" : " earlier")
                    << (versions ? " with" : " without") << " report 10";
            }
        }
    }
}

}  // namespace
