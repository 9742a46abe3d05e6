/*
 * Prints printf-style messages straight to standard error after a fixed prefix, adding no newline.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>

void log_line(const char* fmt, ...)
{
    std::fputs("tavrin: ", stderr);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fflush(stderr);
}
