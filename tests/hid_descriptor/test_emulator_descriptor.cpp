// The emulated transmitter hands out the same report descriptor as the fixture, so the
// transport learns the same report lengths from it as from the real device.
#include <gtest/gtest.h>

#include "descriptor_fixtures.h"
#include "emulated_transmitter.h"
#include "report_descriptor.h"

namespace {

TEST(EmulatedTransmitterDescriptor, IsTheTransmitterFixture) {
    const std::vector<uint8_t> emulated = tavrin_emu::TransmitterModel::report_descriptor();
    EXPECT_EQ(fixtures::Bytes(emulated.begin(), emulated.end()), fixtures::kTransmitter);
    HIDCaps caps{};
    std::string error;
    ASSERT_TRUE(hid_parse_report_descriptor(emulated.data(), emulated.size(), &caps, &error))
        << error;
    EXPECT_EQ(caps.FeatureReportByteLength, 63);
}

}  // namespace
