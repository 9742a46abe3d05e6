// What a window manager sends to a window when the user clicks its close box
// (WM_DELETE_WINDOW), for tests that close a program's window as a user does.
#ifndef TAVRIN_TESTS_X_CLOSE_BOX_H
#define TAVRIN_TESTS_X_CLOSE_BOX_H

#include <cstring>

// Last: Xlib's macros (None, Bool, Status) would break the C++ headers.
#include <X11/Xlib.h>

inline void ask_to_close(Display* display, Window window)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

#endif
