// tavrinctl: the Tavrin FM transmitter from a command prompt or a script, on Windows.
#include <io.h>

#include <cstdio>
#include <iostream>

#include "ctl.h"

int main(int argc, char** argv)
{
    tavrinctl::Environment env;
    // A console redraws the scan's progress bar in place; a file or a pipe gets lines.
    env.progress_on_terminal = _isatty(_fileno(stderr)) != 0;
    env.input_error = [] { return std::ferror(stdin) != 0; };
    return tavrinctl::tavrinctl_main(argc, argv, std::cin, std::cout, std::cerr, env);
}
