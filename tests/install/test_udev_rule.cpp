// The installed udev rule, read the way udev reads it, against the devices that the
// kernel shows for a transmitter and for its neighbours: the transmitter's hidraw node
// (whether plugged in by USB or emulated through uhid) gets the "uaccess" tag for the
// user at the seat and goes to the group plugdev for machines without one, and keeps the
// tag on a system without that group; nothing else gets anything.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "slurp.h"
#include "tavrin.h"

namespace {

// One device of the sysfs tree, as udev's match keys see it.
struct SysNode {
    std::string subsystem;
    std::string kernel;
    std::map<std::string, std::string> attrs;
};

// A device and its parents, the device first.
using DeviceChain = std::vector<SysNode>;

struct Key {
    std::string name;
    std::string attr;
    std::string op;
    std::string value;
};

// udev's patterns: shell globs, with '|' between alternatives.
bool Matches(const std::string& pattern, const std::string& value)
{
    std::istringstream alternatives(pattern);
    for (std::string alt; std::getline(alternatives, alt, '|');)
        if (fnmatch(alt.c_str(), value.c_str(), 0) == 0)
            return true;
    return false;
}

bool KeyMatches(const Key& k, const SysNode& node)
{
    std::string value;
    bool present = true;
    if (k.name == "SUBSYSTEM" || k.name == "SUBSYSTEMS") {
        value = node.subsystem;
    } else if (k.name == "KERNEL" || k.name == "KERNELS") {
        value = node.kernel;
    } else {
        const auto it = node.attrs.find(k.attr);
        present = it != node.attrs.end();
        value = present ? it->second : "";
    }
    const bool equal = present && Matches(k.value, value);
    return k.op == "==" ? equal : !equal;
}

// Splits the rule file into rules of keys; a key that this reader does not know fails
// the test rather than being ignored.
std::vector<std::vector<Key>> ParseRules(const std::string& text)
{
    std::vector<std::vector<Key>> rules;
    static const std::regex key(
        R"re(\s*([A-Z_]+)(?:\{([^}]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(,|$))re");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == '\\') {
            line.pop_back();
            std::string next;
            std::getline(in, next);
            line += next;
        }
        if (line.find_first_not_of(" \t") == std::string::npos ||
            line[line.find_first_not_of(" \t")] == '#')
            continue;
        std::vector<Key> rule;
        auto pos = line.cbegin();
        std::smatch m;
        while (pos != line.cend() && std::regex_search(pos, line.cend(), m, key,
                                                       std::regex_constants::match_continuous)) {
            rule.push_back({m[1], m[2], m[3], m[4]});
            pos = m[0].second;
        }
        EXPECT_TRUE(pos == line.cend()) << "cannot read: " << line;
        rules.push_back(rule);
    }
    return rules;
}

// The assignments ("TAG+=uaccess", ...) that the rules make for the device, on an "add"
// event. As udev does from systemd 258 on, a rule whose GROUP= names a group that the
// system lacks is dropped whole, its other keys with it.
std::vector<std::string> Apply(const std::vector<std::vector<Key>>& rules, const DeviceChain& chain,
                               const std::vector<std::string>& groups)
{
    static const std::vector<std::string> device_keys = {"SUBSYSTEM", "KERNEL", "ATTR"};
    static const std::vector<std::string> parent_keys = {"SUBSYSTEMS", "KERNELS", "ATTRS"};
    std::vector<std::string> assigned;
    for (const auto& rule : rules) {
        bool match = true;
        std::vector<Key> of_parent;
        std::vector<std::string> assignments;
        for (const Key& k : rule) {
            const auto is = [&](const std::vector<std::string>& names) {
                return std::find(names.begin(), names.end(), k.name) != names.end();
            };
            if (k.op != "==" && k.op != "!=") {
                EXPECT_TRUE(k.name == "TAG" || k.name == "MODE" || k.name == "GROUP") << k.name;
                if (k.name == "GROUP" &&
                    std::find(groups.begin(), groups.end(), k.value) == groups.end())
                    match = false;
                assignments.push_back(k.name + k.op + k.value);
            } else if (k.name == "ACTION") {
                match = match && KeyMatches({"KERNEL", "", k.op, k.value}, {"", "add", {}});
            } else if (is(device_keys)) {
                match = match && KeyMatches(k, chain.front());
            } else if (is(parent_keys)) {
                of_parent.push_back(k);
            } else {
                ADD_FAILURE() << "a key this test does not know: " << k.name;
                match = false;
            }
        }
        // The parent keys must all match one and the same device of the chain.
        if (!of_parent.empty()) {
            bool one = false;
            for (const SysNode& node : chain) {
                bool all = true;
                for (const Key& k : of_parent)
                    all = all && KeyMatches(k, node);
                one = one || all;
            }
            match = match && one;
        }
        if (match)
            assigned.insert(assigned.end(), assignments.begin(), assignments.end());
    }
    return assigned;
}

std::string Hex4(unsigned v, bool upper)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, upper ? "%04X" : "%04x", v);
    return buf;
}

// The chain of a hidraw node under a HID device of the given identifiers, plugged in
// through USB or through uhid.
DeviceChain HidrawChain(unsigned vid, unsigned pid, bool usb)
{
    const std::string hid = "0003:" + Hex4(vid, true) + ":" + Hex4(pid, true) + ".0004";
    DeviceChain chain = {{"hidraw", "hidraw3", {{"dev", "244:3"}}},
                         {"hid", hid, {{"country", "00"}}}};
    if (usb) {
        chain.push_back({"usb", "1-2:1.0", {{"bInterfaceClass", "03"}}});
        chain.push_back(
            {"usb", "1-2", {{"idVendor", Hex4(vid, false)}, {"idProduct", Hex4(pid, false)}}});
    } else {
        chain.push_back({"misc", "uhid", {}});
    }
    return chain;
}

TEST(InstalledUdevRule, GivesTheTransmittersHidrawNodeToTheSeatAndToPlugdevOnly)
{
    const std::string text =
        slurp(std::string(TAVRIN_INSTALL_PREFIX) + "/lib/udev/rules.d/70-tavrin.rules");
    ASSERT_FALSE(text.empty());
    const auto rules = ParseRules(text);
    ASSERT_FALSE(rules.empty());

    const DeviceChain transmitter = HidrawChain(TAVRIN_VID, TAVRIN_PID, true);
    // The transmitter's USB device itself: raw USB access is not what the rule grants.
    const DeviceChain usb_device(transmitter.begin() + 3, transmitter.end());
    const std::vector<std::string> granted = {"TAG+=uaccess", "GROUP=plugdev", "MODE=0660"};
    // Debian's groups, and those of a system without plugdev (Fedora, Arch, openSUSE).
    const std::vector<std::string> debian = {"root", "plugdev", "audio"};
    const std::vector<std::string> without_plugdev = {"root", "audio"};
    const struct {
        const char* what;
        DeviceChain chain;
        const std::vector<std::string>& groups;
        std::vector<std::string> assigned;
    } cases[] = {
        {"the transmitter on USB", transmitter, debian, granted},
        {"the transmitter emulated through uhid", HidrawChain(TAVRIN_VID, TAVRIN_PID, false),
         debian, granted},
        {"the transmitter on USB, no group plugdev",
         transmitter,
         without_plugdev,
         {"TAG+=uaccess"}},
        {"the transmitter emulated through uhid, no group plugdev",
         HidrawChain(TAVRIN_VID, TAVRIN_PID, false),
         without_plugdev,
         {"TAG+=uaccess"}},
        {"a keyboard", HidrawChain(0x046d, 0xc31c, true), debian, {}},
        {"another product of the same vendor",
         HidrawChain(TAVRIN_VID, TAVRIN_PID + 1, true),
         debian,
         {}},
        {"another vendor's product 0001 over uhid",
         HidrawChain(0x1234, TAVRIN_PID, false),
         debian,
         {}},
        {"the transmitter's USB device node", usb_device, debian, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> assigned = Apply(rules, c.chain, c.groups);
        // Two rules may both match one device; what counts is what the node ends with.
        std::sort(assigned.begin(), assigned.end());
        assigned.erase(std::unique(assigned.begin(), assigned.end()), assigned.end());
        std::vector<std::string> expected = c.assigned;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(assigned, expected);
    }
}

}  // namespace
