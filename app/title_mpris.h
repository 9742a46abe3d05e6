// Waiting for news from the media players in poll(), for a program that runs no GLib
// main loop of its own (tavrinctl follow-title). The window needs none of this: it asks
// at each tick of its title timer, and the news waits for that.
#ifndef TAVRIN_APP_TITLE_MPRIS_H
#define TAVRIN_APP_TITLE_MPRIS_H

#include <poll.h>

#include <cstddef>
#include <vector>

// Appends the descriptors that tell of news from the bus to `fds` and returns how long
// a wait may last at most in milliseconds (-1: no limit). Every call must be followed
// by mpris_wait_finish with what poll() found in those same descriptors, before the
// title is asked for again.
int mpris_wait_prepare(std::vector<pollfd>* fds);
// Takes in the news that came: `fds` points to the first descriptor that
// mpris_wait_prepare appended.
void mpris_wait_finish(const pollfd* fds, size_t count);

#endif
