// The last-error text of the access library: one buffer, overwritten by each failure.
#include <cstdarg>
#include <cstdio>

#include "tavrin.h"

namespace {
char tavrin_err[256] = "";
}

void tavrin_set_err(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(tavrin_err, sizeof tavrin_err, fmt, args);
    va_end(args);
}

const char* tavrin_get_err()
{
    return tavrin_err;
}

void tavrin_clear_err()
{
    tavrin_err[0] = '\0';
}

std::string tavrin_err_line()
{
    std::string text = tavrin_err;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}
