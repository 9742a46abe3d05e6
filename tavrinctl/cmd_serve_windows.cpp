// serve on Windows: the HTTP server library of the Linux build is not built for Windows.
#include "session.h"

namespace tavrinctl {

int run_serve(Session&)
{
    throw Failure{"serve is not available on Windows; run it on Linux (a Raspberry Pi, say)"};
}

}  // namespace tavrinctl
