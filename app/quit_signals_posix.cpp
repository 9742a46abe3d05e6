// A desktop session that ends, or Ctrl-C in the terminal, closes the window the same way
// as Quit, so the session is closed and the log ends properly.
#include <csignal>

#include "gui.h"

void InstallQuitSignals(wxApp& app)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        app.SetSignalHandler(signal, [](int) {
            MainFrame* frame = nullptr;
            for (wxWindow* window : wxTopLevelWindows)
                if (!frame)
                    frame = dynamic_cast<MainFrame*>(window);
            if (frame)
                frame->RequestQuit();
        });
}
