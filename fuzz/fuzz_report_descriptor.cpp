// The report-descriptor parser on any bytes a device might hand out: it accepts with
// no error, or refuses with a reason and leaves the capabilities as they were.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HIDCaps caps;
    std::memset(&caps, 0xAB, sizeof caps);
    HIDCaps before = caps;
    std::string error;
    const bool ok = hid_parse_report_descriptor(data, size, &caps, &error);
    if (ok && !error.empty())
        std::abort();
    if (!ok && (error.empty() || std::memcmp(&caps, &before, sizeof caps) != 0))
        std::abort();
    return 0;
}
