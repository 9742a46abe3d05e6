// Finding the transmitters present on the emulated bus and why each cannot be opened:
// what the window and tavrinctl tell the user beyond the count of openable ones.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "tavrin_devices.h"

namespace {

using tavrin::Access;
using tavrin::Transmitter;

class Devices : public LibraryTest {
protected:
    static std::vector<Access> accesses(const std::vector<Transmitter>& found)
    {
        std::vector<Access> a;
        for (const Transmitter& t : found)
            a.push_back(t.access);
        return a;
    }
    static std::vector<std::string> paths(const std::vector<Transmitter>& found)
    {
        std::vector<std::string> p;
        for (const Transmitter& t : found)
            p.push_back(t.path);
        return p;
    }
};

TEST_F(Devices, EveryTransmitterPresentIsFoundWithWhyItCannotBeOpened)
{
    const int ready = bus.plug_transmitter();
    const int keyboard = bus.plug_other(0x046D, 0xC52B, {});
    bus.hold_by_other(keyboard, true);
    const int held = bus.plug_transmitter();
    bus.hold_by_other(held, true);
    const int denied = bus.plug_transmitter();
    bus.deny_access(denied, true);
    const int security_key = bus.plug_other(0x1050, 0x0407, {});
    bus.deny_access(security_key, true);
    const int same_vendor = bus.plug_other(TAVRIN_VID, 0x0002, {});
    const int unknown_ready = bus.plug_transmitter();
    bus.hide_identity(unknown_ready, true);
    const int unknown_held = bus.plug_transmitter();
    bus.hide_identity(unknown_held, true);
    bus.hold_by_other(unknown_held, true);

    const std::vector<Transmitter> found = tavrin::find_transmitters(bus);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(paths(found), (std::vector<std::string>{bus.path(ready), bus.path(held),
                                                      bus.path(denied), bus.path(unknown_ready)}))
        << "in the bus's order; of a held device of unknown identity nothing can be said";
    EXPECT_EQ(accesses(found), (std::vector<Access>{Access::Ready, Access::HeldByOther,
                                                    Access::NoPermission, Access::Ready}));
    EXPECT_EQ(found[1].error, bus.error_text(EBUSY));

    for (int other : {keyboard, security_key, same_vendor})
        EXPECT_EQ(bus.open_attempts(other), 0) << bus.path(other) << " was opened";
    for (int n : {ready, unknown_ready})
        EXPECT_FALSE(bus.is_open(n)) << "closed again at once";
}

// The list's numbers map onto the session's indices, which count only the openable.
TEST_F(Devices, OpenIndexTakesTheListedTransmitterInTheSession)
{
    bus.hold_by_other(bus.plug_transmitter(), true);
    bus.plug_other(0x046D, 0xC52B, {});
    const int second = bus.plug_transmitter();
    const int third = bus.plug_transmitter();

    const std::vector<Transmitter> found = tavrin::find_transmitters(bus);
    ASSERT_EQ(found.size(), 3u);
    const struct {
        size_t number;
        int index;
        int opens;
    } cases[] = {{1, 0, second}, {2, 1, third}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(tavrin::open_index(found, c.number), c.index);
        ASSERT_EQ(tavrin_open(c.index), 0) << tavrin_get_err();
        EXPECT_TRUE(bus.is_open(c.opens));
    }
}

// The session's own transmitter is exclusive to it, so the search sees it held.
TEST_F(Devices, TheSessionsOwnTransmitterIsSeenAsHeld)
{
    Open();
    const std::vector<Transmitter> found = tavrin::find_transmitters(bus);
    EXPECT_EQ(accesses(found), std::vector<Access>{Access::HeldByOther});
    EXPECT_EQ(tavrin_connected(), 1);
}

TEST_F(Devices, NothingPresentIsAnEmptyList)
{
    bus.plug_other(0x046D, 0xC52B, {});
    EXPECT_TRUE(tavrin::find_transmitters(bus).empty());
}

// A search is worth making only after a notice of something plugged in or pulled out,
// where the bus gives such notice; without notice, always. A transmitter that is there
// but will not open keeps the searches going, as it may open without a notice.
TEST_F(Devices, AWatchAsksForASearchOnlyAfterANoticeWhereThereIsOne)
{
    for (const bool notice : {true, false}) {
        SCOPED_TRACE(notice ? "with notice" : "without notice");
        bus.give_change_notice(notice);
        tavrin::DeviceWatch watch;
        EXPECT_TRUE(watch.search_needed()) << "the first search is always made";
        watch.searched(false);
        EXPECT_EQ(watch.search_needed(), !notice);
        EXPECT_EQ(watch.quiet(), notice);

        const int number = bus.plug_transmitter(Idle());
        EXPECT_TRUE(watch.search_needed());
        bus.hold_by_other(number, true);
        watch.searched(true);
        EXPECT_TRUE(watch.search_needed()) << "held elsewhere: it may be let go";
        EXPECT_FALSE(watch.quiet());

        bus.unplug(number);
        watch.searched(false);
        EXPECT_TRUE(watch.search_needed()) << "the notice of the unplugging";
        watch.searched(false);
        EXPECT_EQ(watch.search_needed(), !notice);
    }
}

TEST(DescribeTransmitter, StatesInAFewWords)
{
    const struct {
        Access access;
        const char* error;
        const char* text;
    } cases[] = {
        {Access::Ready, "", "ready"},
        {Access::HeldByOther, "Device or resource busy", "held by another program"},
        {Access::NoPermission, "Permission denied", "no access right"},
        {Access::Failed, "Input/output error", "cannot be opened: Input/output error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tavrin::describe({"/dev/hidraw3", c.access, c.error, HIDHolder()}), c.text);
}

// A holder that this user may see is named; the follow-title service is told how to stop.
TEST(DescribeTransmitter, HeldByAProgramThatCanBeSeen)
{
    const auto holder = [](const char* program, const char* unit, bool system_unit) {
        HIDHolder h;
        h.pid = 1234;
        h.program = program;
        h.unit = unit;
        h.system_unit = system_unit;
        return h;
    };
    const struct {
        HIDHolder holder;
        const char* text;
    } cases[] = {
        {holder("tavrinctl follow-title", "tavrin-follow-title.service", false),
         "held by tavrinctl follow-title (process 1234); "
         "stop it with: systemctl --user stop tavrin-follow-title"},
        {holder("tavrinctl follow-title", "tavrin-follow-title.service", true),
         "held by tavrinctl follow-title (process 1234); "
         "stop it with: sudo systemctl stop tavrin-follow-title"},
        // Started from a terminal: its user ends it there.
        {holder("tavrinctl follow-title", "", false),
         "held by tavrinctl follow-title (process 1234)"},
        {holder("tavrin", "", false), "held by tavrin (process 1234)"},
        {holder("hid-tool", "other.service", true), "held by hid-tool (process 1234)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tavrin::describe({"/dev/hidraw3", Access::HeldByOther, "busy", c.holder}),
                  c.text);
}

// Only a held transmitter costs the look for its holder; the emulated bus names the
// other program as a test tells it to, and forgets it with the hold.
TEST_F(Devices, TheHolderOfAHeldTransmitterIsFound)
{
    HIDHolder other;
    other.pid = 4321;
    other.program = "tavrinctl follow-title";
    other.unit = "tavrin-follow-title.service";
    const int held = bus.plug_transmitter(Idle());
    bus.hold_by_other(held, true, other);
    const int unseen = bus.plug_transmitter(Idle());
    bus.hold_by_other(unseen, true);
    bus.plug_transmitter(Idle());

    std::vector<Transmitter> found = tavrin::find_transmitters(bus);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].holder.pid, 4321);
    EXPECT_EQ(tavrin::describe(found[0]),
              "held by tavrinctl follow-title (process 4321); "
              "stop it with: systemctl --user stop tavrin-follow-title");
    EXPECT_FALSE(found[1].holder.seen());
    EXPECT_EQ(tavrin::describe(found[1]), "held by another program");
    EXPECT_FALSE(found[2].holder.seen());

    bus.hold_by_other(held, false);
    bus.hold_by_other(held, true);
    found = tavrin::find_transmitters(bus);
    EXPECT_FALSE(found[0].holder.seen()) << "a new hold by a program not seen";
}

}  // namespace
