// A window manager's part in tests, on the X server of $DISPLAY:
//   tavrin_test_xwindow wait NAME SECONDS   waits until a top-level window NAME is mapped
//   tavrin_test_xwindow close NAME          asks window NAME to close, as its close box does
//   tavrin_test_xwindow gone NAME SECONDS   waits until no top-level window NAME is mapped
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
            attributes.map_state == IsViewable && XFetchName(display, children[i], &title) && title) {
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

bool IsVerb(const char* arg)
{
    return std::strcmp(arg, "wait") == 0 || std::strcmp(arg, "close") == 0 ||
           std::strcmp(arg, "gone") == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || !IsVerb(argv[1])) {
        std::fprintf(stderr, "usage: %s wait NAME SECONDS | close NAME | gone NAME SECONDS\n",
                     argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 2;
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
    XCloseDisplay(display);
    return window ? 0 : 1;
}
