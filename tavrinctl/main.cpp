// tavrinctl: the Tavrin FM transmitter from a shell or a script.
#include <unistd.h>

#include <iostream>

#include "ctl.h"

int main(int argc, char** argv)
{
    tavrinctl::Environment env;
    env.progress_on_terminal = ::isatty(STDERR_FILENO) == 1;
    return tavrinctl::tavrinctl_main(argc, argv, std::cin, std::cout, std::cerr, env);
}
