// tavrin-uhid: plugs emulated Tavrin transmitters into this machine through the
// kernel's uhid driver, so that the real tool (or anything else) finds them through
// hidraw, and keeps them plugged until interrupted.
#include "front_end.h"
#include "uhid_bus.h"

int main(int argc, char** argv)
{
    tavrin_emu::FrontEnd front_end{
        "tavrin-uhid",
        "usage: tavrin-uhid [options]\n"
        "Plugs emulated Tavrin FM transmitters (USB 9861:0001) in through /dev/uhid until\n"
        "interrupted (Ctrl-C). Needs write access to /dev/uhid, normally root.\n",
        [](tavrin_emu::Clock& clock) { return std::make_unique<tavrin_emu::UhidBus>(clock); }};
    return tavrin_emu::front_end_main(front_end, argc, argv);
}
