// Feeds the parser every truncation and many random mutations of the fixtures, and
// random bytes, with a fixed seed. Each descriptor sits in a heap block of exactly its
// size, so that under AddressSanitizer a read past its end stops the run. The contract
// checked here: accept with no error, or refuse with a reason and the caps untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "descriptor_fixtures.h"
#include "report_descriptor.h"

using fixtures::Bytes;

namespace {

const Bytes* const kFixtures[] = {&fixtures::kBootKeyboard, &fixtures::kBootMouse,
                                  &fixtures::kTransmitter,  &fixtures::kNoReportIds,
                                  &fixtures::kGamePad,      &fixtures::kConsumer};

std::string hex(const Bytes& d) {
    std::string out;
    char byte[4];
    for (unsigned char b : d) {
        snprintf(byte, sizeof byte, "%02X ", b);
        out += byte;
    }
    return out;
}

// Counts what the parser did, so the run can show that both paths were taken.
struct Tally {
    int accepted = 0;
    int refused = 0;
};

// Empty when the contract holds, else what broke it.
std::string check_contract(const Bytes& d, Tally* tally) {
    std::unique_ptr<unsigned char[]> exact(new unsigned char[d.size()]);
    if (!d.empty())
        std::memcpy(exact.get(), d.data(), d.size());
    HIDCaps caps;
    std::memset(&caps, 0xA5, sizeof caps);
    HIDCaps untouched = caps;
    std::string error;
    if (hid_parse_report_descriptor(exact.get(), d.size(), &caps, &error)) {
        ++tally->accepted;
        return error.empty() ? "" : "accepted with an error: " + error;
    }
    ++tally->refused;
    if (error.empty())
        return "refused without a reason";
    if (std::memcmp(&caps, &untouched, sizeof caps) != 0)
        return "refused but changed the caps: " + error;
    return "";
}

// One random change: a byte set, a bit flipped, a byte inserted or removed, a slice
// repeated, or a byte set to a value that items are built around.
void mutate(Bytes* d, std::mt19937* rng) {
    static const unsigned char kTelling[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, 0xC0,
                                             0xA1, 0xA4, 0xB4, 0x85, 0x95, 0x75, 0xA9};
    auto below = [rng](size_t n) { return n == 0 ? 0 : static_cast<size_t>((*rng)() % n); };
    const unsigned char random_byte = static_cast<unsigned char>((*rng)());
    switch ((*rng)() % 6) {
    case 0:
        if (!d->empty())
            (*d)[below(d->size())] = random_byte;
        break;
    case 1:
        if (!d->empty())
            (*d)[below(d->size())] ^= static_cast<unsigned char>(1u << below(8));
        break;
    case 2:
        d->insert(d->begin() + below(d->size() + 1), random_byte);
        break;
    case 3:
        if (!d->empty())
            d->erase(d->begin() + below(d->size()));
        break;
    case 4: {
        if (d->empty())
            break;
        const size_t from = below(d->size());
        const size_t len = 1 + below(std::min<size_t>(16, d->size() - from));
        const Bytes slice(d->begin() + from, d->begin() + from + len);
        d->insert(d->begin() + below(d->size() + 1), slice.begin(), slice.end());
        break;
    }
    default:
        if (!d->empty())
            (*d)[below(d->size())] = kTelling[below(sizeof kTelling)];
        break;
    }
}

TEST(ReportDescriptorFuzz, EveryTruncationOfEveryFixture) {
    Tally tally;
    for (const Bytes* f : kFixtures) {
        for (size_t len = 0; len <= f->size(); ++len) {
            const Bytes d(f->begin(), f->begin() + len);
            const std::string broken = check_contract(d, &tally);
            ASSERT_EQ(broken, "") << hex(d);
        }
    }
    EXPECT_GT(tally.refused, 0);
    EXPECT_EQ(tally.accepted, static_cast<int>(sizeof kFixtures / sizeof kFixtures[0]));
}

TEST(ReportDescriptorFuzz, RandomMutationsOfTheFixtures) {
    std::mt19937 rng(0x7A5B1);
    Tally tally;
    for (const Bytes* f : kFixtures) {
        for (int round = 0; round < 5000; ++round) {
            Bytes d = *f;
            const int changes = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < changes; ++i)
                mutate(&d, &rng);
            const std::string broken = check_contract(d, &tally);
            ASSERT_EQ(broken, "") << hex(d);
        }
    }
    EXPECT_GT(tally.accepted, 0);
    EXPECT_GT(tally.refused, 0);
}

TEST(ReportDescriptorFuzz, RandomBytes) {
    std::mt19937 rng(0x51D);
    Tally tally;
    for (int round = 0; round < 20000; ++round) {
        Bytes d(rng() % 96);
        for (unsigned char& b : d)
            b = static_cast<unsigned char>(rng());
        const std::string broken = check_contract(d, &tally);
        ASSERT_EQ(broken, "") << hex(d);
    }
    EXPECT_GT(tally.refused, 0);
}

}  // namespace
