// The two control-pipe requests: one synchronous output or input report.
#include "HIDDevice.h"

int HidD_SetOutputReport(HIDHandle handle, const unsigned char* buf, size_t len)
{
    return HIDPlatform().set_output_report(handle, buf, len) ? 1 : 0;
}

int HidD_GetInputReport(HIDHandle handle, unsigned char* buf, size_t len)
{
    return HIDPlatform().get_input_report(handle, buf, len) ? 1 : 0;
}
