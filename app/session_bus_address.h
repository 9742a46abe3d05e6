// The address of the desktop session's D-Bus session bus, as GLib finds it but without
// starting a bus through dbus-launch where none runs: a poll or a start must never spawn
// a bus daemon. Empty when the session has no bus.
#ifndef TAVRIN_APP_SESSION_BUS_ADDRESS_H
#define TAVRIN_APP_SESSION_BUS_ADDRESS_H

#include <string>

std::string session_bus_address();

#endif
