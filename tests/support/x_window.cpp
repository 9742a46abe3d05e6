// A window manager's part in tests, on the X server of $DISPLAY:
//   tavrin_test_xwindow wait NAME SECONDS   waits until a top-level window NAME is mapped
//   tavrin_test_xwindow close NAME          asks window NAME to close, as its close box does
//   tavrin_test_xwindow maximise NAME       asks the window manager to maximise window NAME,
//                                           as a double click on its title bar does
//   tavrin_test_xwindow gone NAME SECONDS   waits until no top-level window NAME is mapped
//   tavrin_test_xwindow time                prints the X server's time now, as a launcher
//                                           takes it from the click that starts a program
//   tavrin_test_xwindow activations SECONDS prints a line "SOURCE TIME PID" for each request
//                                           to the window manager to activate a window
//                                           (_NET_ACTIVE_WINDOW), PID the window's process,
//                                           for SECONDS, after a line "listening"
// Exit 0 when done, 1 when no such window appeared (or, for gone, it stayed), 2 on a
// usage or display error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "x_close_box.h"

namespace {

// The first mapped window under `parent` (depth first) whose name is `name`.
Window FindNamed(Display* display, Window parent, const std::string& name)
{
    Window root, up, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        char* title = nullptr;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && XFetchName(display, children[i], &title) &&
            title) {
            if (name == title)
                found = children[i];
            XFree(title);
        }
        if (!found)
            found = FindNamed(display, children[i], name);
    }
    if (children)
        XFree(children);
    return found;
}

Window WaitNamed(Display* display, const std::string& name, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (Window w = FindNamed(display, DefaultRootWindow(display), name))
            return w;
        if (std::chrono::steady_clock::now() >= until)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// True once no window `name` is mapped, within `seconds`.
bool WaitGone(Display* display, const std::string& name, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (!FindNamed(display, DefaultRootWindow(display), name))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The server's time: that of the notice of a change to a property of a window of our own.
Time ServerTime(Display* display)
{
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    const Atom atom = XInternAtom(display, "TAVRIN_TEST_TIME", False);
    const unsigned char none = 0;
    XChangeProperty(display, window, atom, XA_STRING, 8, PropModeReplace, &none, 0);
    XEvent event;
    XWindowEvent(display, window, PropertyChangeMask, &event);
    XDestroyWindow(display, window);
    return event.xproperty.time;
}

// The process that made a window, as it says in _NET_WM_PID; 0 when it does not say.
unsigned long ProcessOf(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        pid = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return pid;
}

// Requests to activate a window are client messages to the root window, which every
// client that listens to the root's substructure receives, not only the window manager.
void PrintActivations(Display* display, double seconds)
{
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::printf("listening\n");
    std::fflush(stdout);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (!XPending(display)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.message_type != active)
            continue;
        std::printf("%ld %lu %lu\n", event.xclient.data.l[0],
                    static_cast<unsigned long>(event.xclient.data.l[1]),
                    ProcessOf(display, event.xclient.window));
        std::fflush(stdout);
    }
}

// _NET_WM_STATE's request to add both maximised states, sent to the root window.
void AskToMaximise(Display* display, Window window)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // add
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = 1;  // from an application
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

bool IsVerb(const char* arg)
{
    return std::strcmp(arg, "wait") == 0 || std::strcmp(arg, "close") == 0 ||
           std::strcmp(arg, "gone") == 0 || std::strcmp(arg, "maximise") == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool time = argc == 2 && std::strcmp(argv[1], "time") == 0;
    const bool activations = argc == 3 && std::strcmp(argv[1], "activations") == 0;
    if (!time && !activations && (argc < 3 || !IsVerb(argv[1]))) {
        std::fprintf(stderr,
                     "usage: %s wait NAME SECONDS | close NAME | maximise NAME | gone NAME SECONDS "
                     "| time | activations SECONDS\n",
                     argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 2;
    }
    if (time || activations) {
        if (time)
            std::printf("%lu\n", static_cast<unsigned long>(ServerTime(display)));
        else
            PrintActivations(display, std::atof(argv[2]));
        XCloseDisplay(display);
        return 0;
    }
    const double seconds = argc > 3 ? std::atof(argv[3]) : 5.0;
    if (std::strcmp(argv[1], "gone") == 0) {
        const bool gone = WaitGone(display, argv[2], seconds);
        XCloseDisplay(display);
        return gone ? 0 : 1;
    }
    const Window window = WaitNamed(display, argv[2], seconds);
    if (window && std::strcmp(argv[1], "close") == 0)
        ask_to_close(display, window);
    if (window && std::strcmp(argv[1], "maximise") == 0)
        AskToMaximise(display, window);
    XCloseDisplay(display);
    return window ? 0 : 1;
}
