// Stand-in for the desktop tool until its window is built: it says so plainly
// instead of pretending to work.
#include <cstdio>

int main()
{
    std::fprintf(stderr,
                 "tavrin: the window is not built yet; this build has the transmitter access "
                 "library, its tests and the emulated transmitter only.\n");
    return 1;
}
