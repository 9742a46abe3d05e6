// The command line that a Windows program gets, built from an argument list: the C
// library of the program must split it into the same arguments.
#include <gtest/gtest.h>

#include "plot.h"

namespace {

TEST(WindowsCommandLine, EachArgumentComesBackWhole)
{
    struct Case {
        const char* arg;
        const char* quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"C:\\Program Files\\gnuplot\\bin\\gnuplot.exe", "\"C:\\Program Files\\gnuplot\\bin\\gnuplot.exe\""},
        // Backslashes are doubled only before a quote, the closing one included.
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"tab\there", "\"tab\there\""},
        {"set output 'x.png'; dat=\"C:\\\\a b\\\\scan.dat\"",
         "\"set output 'x.png'; dat=\\\"C:\\\\a b\\\\scan.dat\\\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tavrinctl::quote_windows_argument(c.arg), c.quoted) << c.arg;
}

}  // namespace
