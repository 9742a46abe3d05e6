// The start-up identity that a desktop hands a program it launches, and how the window
// already open uses a later start's identity to come to the front: with it, the window
// manager's focus-stealing prevention sees a request that the user made, not one that
// an idle program makes on its own.
#ifndef TAVRIN_APP_SINGLE_WINDOW_GTK_H
#define TAVRIN_APP_SINGLE_WINDOW_GTK_H

#include <functional>
#include <string>

struct StartupIdentity {
    std::string desktopStartupId;  // X11: DESKTOP_STARTUP_ID, "<unique>_TIME<server time>"
    std::string activationToken;   // Wayland: XDG_ACTIVATION_TOKEN
};

// What this process was launched with, read from its environment before the toolkit
// started (GTK takes DESKTOP_STARTUP_ID out of the environment as it opens the display).
const StartupIdentity& LaunchIdentity();

// Runs `raise` (which presents the window) with the identity in force on the display,
// then tells the desktop that the launch is complete, which ends its busy cursor.
void PresentWithIdentity(const StartupIdentity& identity, const std::function<void()>& raise);

#endif
