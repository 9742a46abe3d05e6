// Which transmitters are present and whether each can be opened, and why not. The
// session only counts the transmitters that can be opened now; a user asking "where is
// my transmitter?" also needs the ones held by another program or barred by missing
// access rights. The window and tavrinctl both ask here.
#ifndef TAVRIN_TRANSMITTER_TAVRIN_DEVICES_H
#define TAVRIN_TRANSMITTER_TAVRIN_DEVICES_H

#include <cstddef>
#include <string>
#include <vector>

#include "hid_platform.h"

namespace tavrin {

enum class Access { Ready, HeldByOther, NoPermission, Failed };

struct Transmitter {
    std::string path;
    Access access;
    std::string error;  // the system's text, when it cannot be opened
    HIDHolder holder;   // who holds it, when it is held and this user may see who
};

// The transmitters present, in the transport's order. Interfaces that the platform
// identifies as other devices are never opened; a transmitter that opens is closed
// again at once. One whose identity is unknown counts only when it opens and says so.
// A transmitter held open by this process's own session is reported as held.
std::vector<Transmitter> find_transmitters(HIDPlatformOps& ops);
// The same on the platform that the program chose before tavrin_init.
std::vector<Transmitter> find_transmitters();

// Position of transmitter `number` of find_transmitters among those that can be
// opened: the index that tavrin_open takes.
int open_index(const std::vector<Transmitter>& found, size_t number);

// Marks a text that the window shows in the user's language (po/extract.sh finds it).
#define TAVRIN_TRANSLATABLE(text) (text)

// What the user can do, on this system, when no transmitter is found, and about one
// refused for lack of access right: the rest of a sentence, in English.
const char* no_transmitter_advice();
const char* no_access_advice();

// Whether a search for transmitters is worth making, from the platform's notice of
// interfaces that come and go (HIDPlatformOps::watch_interfaces). Where there is no
// such notice, every search is. One watch per caller that searches on its own.
class DeviceWatch {
public:
    // True without notice, before the first search, after a notice, and while the last
    // search found a transmitter that would not open (it may open later without one).
    // Takes the notices waiting.
    bool search_needed();
    // What the search just made found: any transmitter at all, or none. A caller that
    // closes what it found again passes false: only a notice can change it then.
    void searched(bool found_any) { settled_ = !found_any; }
    // The platform's descriptor of notices for poll(), -1 when there is none.
    int fd();
    // Whether only a notice can make a search worth making.
    bool quiet() const { return watching_ && settled_; }

private:
    void start();

    bool started_ = false;
    bool watching_ = false;
    bool settled_ = false;
};

// Who holds a transmitter: "tavrinctl follow-title (process 1234)", or "another
// program" when that cannot be seen.
std::string holder_name(const HIDHolder& holder);
// The command that stops the holder when it is the follow-title service, of the user
// ("systemctl --user stop tavrin-follow-title") or of the system (with sudo); empty
// for any other holder, which the user started and knows how to end.
std::string stop_command(const HIDHolder& holder);

// The state of a transmitter in a few words: "ready", "held by another program",
// "held by tavrinctl follow-title (process 1234); stop it with: <stop_command>",
// "no access right", "cannot be opened: <the system's text>".
std::string describe(const Transmitter& t);

}  // namespace tavrin

#endif
