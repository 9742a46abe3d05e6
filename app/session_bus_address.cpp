// The session bus of the desktop session, found without starting one.
#include "session_bus_address.h"

#include <gio/gio.h>
#include <sys/stat.h>

// Prefers a non-empty DBUS_SESSION_BUS_ADDRESS as it stands, then a socket at bus under
// XDG_RUNTIME_DIR; with neither, the result is empty.
std::string session_bus_address()
{
    const char* env = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (env != nullptr && *env != '\0')
        return env;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return "";
    const std::string path = std::string(runtime) + "/bus";
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return "";
    // A comma or semicolon in the path would otherwise read as address syntax.
    gchar* escaped = g_dbus_address_escape_value(path.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}
