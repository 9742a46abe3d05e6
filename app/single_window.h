// One window per desktop session. The first start of the tool on a desktop holds a name
// there; a later start asks the holder to bring its window to the front and ends, rather
// than opening a second window that finds the transmitter held. Another session (another
// user) has its own.
#ifndef TAVRIN_APP_SINGLE_WINDOW_H
#define TAVRIN_APP_SINGLE_WINDOW_H

#include <functional>
#include <string>

enum class DesktopClaim {
    Claimed,     // this start holds the desktop: it opens its window
    HandedOver,  // the window already open was asked to come forward: this start ends
    Unshared,  // no one to ask (no session bus, or the holder did not answer): it opens its window
};

// `name` tells programs apart: the tool and its demo never stand in for each other.
// `bring_to_front` runs in the event loop whenever a later start asks, with the start-up
// identity of that start in force, so that the window may take the focus in its name.
DesktopClaim ClaimDesktopWindow(const std::string& name, std::function<void()> bring_to_front);

// A later start opens its own window again; at exit.
void ReleaseDesktopWindow();

#endif
