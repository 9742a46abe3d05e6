// A stand-in for gnuplot.exe in the Windows tests. It writes the arguments it was given,
// one a line, to $TAVRIN_FAKE_ARGS, so that a test sees how the command line was split,
// and then, after $TAVRIN_FAKE_PAUSE_MS milliseconds if given (a plot window that stays
// open a while), as $TAVRIN_FAKE_MODE says: draws (a PNG header into $TAVRIN_FAKE_PNG),
// fails (a message and exit status 3) or hangs.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (const char* args = std::getenv("TAVRIN_FAKE_ARGS")) {
        if (std::FILE* f = std::fopen(args, "wb")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(f, "%s\n", argv[i]);
            std::fclose(f);
        }
    }
    if (const char* pause = std::getenv("TAVRIN_FAKE_PAUSE_MS"))
        Sleep(static_cast<DWORD>(std::strtoul(pause, nullptr, 10)));
    const char* mode = std::getenv("TAVRIN_FAKE_MODE");
    if (mode && std::strcmp(mode, "fail") == 0) {
        std::fputs("gnuplot: unknown terminal\n", stderr);
        return 3;
    }
    if (mode && std::strcmp(mode, "hang") == 0) {
        Sleep(120 * 1000);
        return 0;
    }
    const char* png = std::getenv("TAVRIN_FAKE_PNG");
    std::FILE* f = png ? std::fopen(png, "wb") : nullptr;
    if (!f)
        return 1;
    std::fputs("\x89PNG\r\n\x1a\n", f);
    std::fclose(f);
    return 0;
}
