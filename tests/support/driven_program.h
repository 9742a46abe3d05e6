// The frame of the stand-in programs that tests drive (the media player, BlueZ): one
// command a line on standard input, answers on standard output, one name owned on a bus,
// until standard input ends or a command stops the loop.
#ifndef TAVRIN_TESTS_SUPPORT_DRIVEN_PROGRAM_H
#define TAVRIN_TESTS_SUPPORT_DRIVEN_PROGRAM_H

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace driven_program {

inline GIOChannel* input;
inline GMainLoop* loop;
inline void (*run_command)(const std::string& line);

inline void answer(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// The next line of standard input without its newline; false at its end.
inline bool next_line(std::string* line)
{
    gchar* text = nullptr;
    gsize terminator = 0;
    if (g_io_channel_read_line(input, &text, nullptr, &terminator, nullptr) != G_IO_STATUS_NORMAL)
        return false;
    *line = std::string(text, terminator);
    g_free(text);
    return true;
}

// Ends serve() once the command that is running returns.
inline void stop()
{
    g_main_loop_quit(loop);
}

inline gboolean on_input(GIOChannel*, GIOCondition, gpointer)
{
    std::string line;
    if (!next_line(&line)) {
        stop();
        return G_SOURCE_REMOVE;
    }
    run_command(line);
    return G_SOURCE_CONTINUE;
}

inline void on_name_acquired(GDBusConnection*, const gchar*, gpointer)
{
    answer("ready");
}

inline void on_name_lost(GDBusConnection*, const gchar* name, gpointer)
{
    answer((std::string("error: cannot own ") + name).c_str());
    std::exit(1);
}

// Owns name on bus, answers "ready" once it is owned (or an error, and exits, if it
// cannot be), and hands each line of standard input to run until the loop is stopped.
inline void serve(GDBusConnection* bus, const char* name, void (*run)(const std::string&))
{
    run_command = run;
    loop = g_main_loop_new(nullptr, FALSE);
    input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input,
                   nullptr);
    g_bus_own_name_on_connection(bus, name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired,
                                 on_name_lost, nullptr, nullptr);
    g_main_loop_run(loop);
    g_io_channel_unref(input);
    g_main_loop_unref(loop);
}

}  // namespace driven_program

#endif
