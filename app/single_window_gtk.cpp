// A later start's identity put in force on GDK's display before the window presents
// itself, as GtkApplication does with the platform data of Activate: under X11 the
// display takes the launch's time from the "_TIME" suffix as its user time, which
// gtk_window_present passes on in _NET_ACTIVE_WINDOW; under Wayland the token goes
// with the xdg-activation request.
#include "single_window_gtk.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdlib>

namespace {

std::string FromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A token is good for one activation: the programs that this one starts (gnuplot) must
// not take it for theirs. GTK does the same with DESKTOP_STARTUP_ID as it starts.
std::string TakeFromEnvironment(const char* name)
{
    const std::string value = FromEnvironment(name);
    unsetenv(name);
    return value;
}

// Read while the program's static objects are made, before main and so before the
// toolkit opens the display.
const StartupIdentity launchIdentity = {FromEnvironment("DESKTOP_STARTUP_ID"),
                                        TakeFromEnvironment("XDG_ACTIVATION_TOKEN")};

}  // namespace

const StartupIdentity& LaunchIdentity()
{
    return launchIdentity;
}

void PresentWithIdentity(const StartupIdentity& identity, const std::function<void()>& raise)
{
    GdkDisplay* display = gdk_display_get_default();
    bool identified = false;
#ifdef GDK_WINDOWING_X11
    if (display && GDK_IS_X11_DISPLAY(display) && !identity.desktopStartupId.empty()) {
        gdk_x11_display_set_startup_notification_id(display, identity.desktopStartupId.c_str());
        identified = true;
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    // A launcher that knows only the older name passes its token as a startup id.
    const std::string& token =
        identity.activationToken.empty() ? identity.desktopStartupId : identity.activationToken;
    if (display && GDK_IS_WAYLAND_DISPLAY(display) && !token.empty()) {
        gdk_wayland_display_set_startup_notification_id(display, token.c_str());
        identified = true;
    }
#endif
    raise();
    if (identified)
        gdk_display_notify_startup_complete(display, nullptr);
}
