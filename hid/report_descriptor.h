// Reads a HID report descriptor as a device hands it out and derives the capability
// fields that the Windows HID parser would report for it. The descriptor comes from
// the device, so every length and size in it is checked before it is used.
#ifndef TAVRIN_HID_REPORT_DESCRIPTOR_H
#define TAVRIN_HID_REPORT_DESCRIPTOR_H

#include <cstddef>
#include <string>

#include "hid_platform.h"

// true with `caps` filled; false with a readable reason in `error` (caps unchanged)
// for a malformed or truncated descriptor.
bool hid_parse_report_descriptor(const unsigned char* desc, size_t len, HIDCaps* caps,
                                 std::string* error);

#endif
