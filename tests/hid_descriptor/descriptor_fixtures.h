// Report descriptors as devices hand them out, for the parser tests: the boot keyboard
// and boot mouse of the USB HID class definition, the Tavrin transmitter, and a few devices
// that exercise the counting rules. Broken descriptors are made from these in the
// tests, one change each.
#ifndef TAVRIN_TESTS_HID_DESCRIPTOR_FIXTURES_H
#define TAVRIN_TESTS_HID_DESCRIPTOR_FIXTURES_H

#include <vector>

namespace fixtures {

using Bytes = std::vector<unsigned char>;

// HID 1.11, appendix B.1: the boot protocol keyboard.
inline const Bytes kBootKeyboard = {
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x06,        // Usage (Keyboard)
    0xA1, 0x01,        // Collection (Application)
    0x05, 0x07,        //   Usage Page (Key Codes)
    0x19, 0xE0,        //   Usage Minimum (224)
    0x29, 0xE7,        //   Usage Maximum (231)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x01,        //   Logical Maximum (1)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x08,        //   Report Count (8)
    0x81, 0x02,        //   Input (Data, Variable, Absolute): modifier byte
    0x95, 0x01,        //   Report Count (1)
    0x75, 0x08,        //   Report Size (8)
    0x81, 0x01,        //   Input (Constant): reserved byte
    0x95, 0x05,        //   Report Count (5)
    0x75, 0x01,        //   Report Size (1)
    0x05, 0x08,        //   Usage Page (LEDs)
    0x19, 0x01,        //   Usage Minimum (1)
    0x29, 0x05,        //   Usage Maximum (5)
    0x91, 0x02,        //   Output (Data, Variable, Absolute): LED report
    0x95, 0x01,        //   Report Count (1)
    0x75, 0x03,        //   Report Size (3)
    0x91, 0x01,        //   Output (Constant): LED report padding
    0x95, 0x06,        //   Report Count (6)
    0x75, 0x08,        //   Report Size (8)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x65,        //   Logical Maximum (101)
    0x05, 0x07,        //   Usage Page (Key Codes)
    0x19, 0x00,        //   Usage Minimum (0)
    0x29, 0x65,        //   Usage Maximum (101)
    0x81, 0x00,        //   Input (Data, Array): key arrays (6 bytes)
    0xC0,              // End Collection
};

// HID 1.11, appendix B.2: the boot protocol mouse.
inline const Bytes kBootMouse = {
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x02,        // Usage (Mouse)
    0xA1, 0x01,        // Collection (Application)
    0x09, 0x01,        //   Usage (Pointer)
    0xA1, 0x00,        //   Collection (Physical)
    0x05, 0x09,        //     Usage Page (Buttons)
    0x19, 0x01,        //     Usage Minimum (1)
    0x29, 0x03,        //     Usage Maximum (3)
    0x15, 0x00,        //     Logical Minimum (0)
    0x25, 0x01,        //     Logical Maximum (1)
    0x95, 0x03,        //     Report Count (3)
    0x75, 0x01,        //     Report Size (1)
    0x81, 0x02,        //     Input (Data, Variable, Absolute): 3 buttons
    0x95, 0x01,        //     Report Count (1)
    0x75, 0x05,        //     Report Size (5)
    0x81, 0x01,        //     Input (Constant): 5 bit padding
    0x05, 0x01,        //     Usage Page (Generic Desktop)
    0x09, 0x30,        //     Usage (X)
    0x09, 0x31,        //     Usage (Y)
    0x15, 0x81,        //     Logical Minimum (-127)
    0x25, 0x7F,        //     Logical Maximum (127)
    0x75, 0x08,        //     Report Size (8)
    0x95, 0x02,        //     Report Count (2)
    0x81, 0x06,        //     Input (Data, Variable, Relative): X, Y
    0xC0,              //   End Collection
    0xC0,              // End Collection
};

// The Tavrin transmitter with the current firmware: vendor-defined, ten feature reports
// of 8-bit fields, each as Report ID, Report Count, Usage, Feature. The lengths in the
// comments count the report identifier byte; Report Count is one less.
inline const Bytes kTransmitter = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x85, 0x01, 0x95, 0x02, 0x09, 0x01, 0xB1, 0x02,  // report 1, 3 bytes: frequency
    0x85, 0x02, 0x95, 0x04, 0x09, 0x02, 0xB1, 0x02,  // report 2, 5 bytes: presets
    0x85, 0x03, 0x95, 0x0A, 0x09, 0x03, 0xB1, 0x02,  // report 3, 11 bytes: information
    0x85, 0x04, 0x95, 0x32, 0x09, 0x04, 0xB1, 0x02,  // report 4, 51 bytes: RDS text chunk
    0x85, 0x05, 0x95, 0x01, 0x09, 0x05, 0xB1, 0x02,  // report 5, 2 bytes: power scan start
    0x85, 0x06, 0x95, 0x3E, 0x09, 0x06, 0xB1, 0x02,  // report 6, 63 bytes: scan progress
    0x85, 0x07, 0x95, 0x3E, 0x09, 0x07, 0xB1, 0x02,  // report 7, 63 bytes: scan results
    0x85, 0x08, 0x95, 0x01, 0x09, 0x08, 0xB1, 0x02,  // report 8, 2 bytes: transmit power
    0x85, 0x09, 0x95, 0x01, 0x09, 0x09, 0xB1, 0x02,  // report 9, 2 bytes: LEDs
    0x85, 0x0A, 0x95, 0x10, 0x09, 0x0A, 0xB1, 0x02,  // report 10, 17 bytes: versions
    0xC0,              // End Collection
};

// The transmitter with a firmware before 0.7: report 3 in its earlier, longer layout,
// and no report 10.
inline const Bytes kTransmitterEarlierFirmware = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x85, 0x01, 0x95, 0x02, 0x09, 0x01, 0xB1, 0x02,  // report 1, 3 bytes: frequency
    0x85, 0x02, 0x95, 0x04, 0x09, 0x02, 0xB1, 0x02,  // report 2, 5 bytes: presets
    0x85, 0x03, 0x95, 0x14, 0x09, 0x03, 0xB1, 0x02,  // report 3, 21 bytes: information
    0x85, 0x04, 0x95, 0x32, 0x09, 0x04, 0xB1, 0x02,  // report 4, 51 bytes: RDS text chunk
    0x85, 0x05, 0x95, 0x01, 0x09, 0x05, 0xB1, 0x02,  // report 5, 2 bytes: power scan start
    0x85, 0x06, 0x95, 0x3E, 0x09, 0x06, 0xB1, 0x02,  // report 6, 63 bytes: scan progress
    0x85, 0x07, 0x95, 0x3E, 0x09, 0x07, 0xB1, 0x02,  // report 7, 63 bytes: scan results
    0x85, 0x08, 0x95, 0x01, 0x09, 0x08, 0xB1, 0x02,  // report 8, 2 bytes: transmit power
    0x85, 0x09, 0x95, 0x01, 0x09, 0x09, 0xB1, 0x02,  // report 9, 2 bytes: LEDs
    0xC0,              // End Collection
};

// A vendor-defined device without report identifiers: 64-byte input and output
// reports and an 8-byte feature report.
inline const Bytes kNoReportIds = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x02,        //   Usage (2)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x03,        //   Usage (3)
    0xB1, 0x02,        //   Feature (Data, Variable, Absolute)
    0xC0,              // End Collection
};

// A game pad with numbered input, output and feature reports, Push and Pop, a long
// item and a 4-byte (extended) usage.
inline const Bytes kGamePad = {
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x05,        // Usage (Game Pad)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x01,        //   Report ID (1)
    0xA1, 0x00,        //   Collection (Physical)
    0x05, 0x09,        //     Usage Page (Buttons)
    0x19, 0x01,        //     Usage Minimum (1)
    0x29, 0x10,        //     Usage Maximum (16)
    0x15, 0x00,        //     Logical Minimum (0)
    0x25, 0x01,        //     Logical Maximum (1)
    0x75, 0x01,        //     Report Size (1)
    0x95, 0x10,        //     Report Count (16)
    0x81, 0x02,        //     Input (Data, Variable, Absolute): 16 buttons
    0x05, 0x01,        //     Usage Page (Generic Desktop)
    0x09, 0x30,        //     Usage (X)
    0x09, 0x31,        //     Usage (Y)
    0x09, 0x32,        //     Usage (Z)
    0x09, 0x35,        //     Usage (Rz)
    0x26, 0xFF, 0x00,  //     Logical Maximum (255)
    0x75, 0x08,        //     Report Size (8)
    0x95, 0x04,        //     Report Count (4)
    0x81, 0x02,        //     Input (Data, Variable, Absolute): 4 axes
    0xA4,              //     Push
    0x09, 0x39,        //     Usage (Hat Switch)
    0x25, 0x07,        //     Logical Maximum (7)
    0x35, 0x00,        //     Physical Minimum (0)
    0x46, 0x3B, 0x01,  //     Physical Maximum (315)
    0x65, 0x14,        //     Unit (degrees)
    0x75, 0x04,        //     Report Size (4)
    0x95, 0x01,        //     Report Count (1)
    0x81, 0x42,        //     Input (Data, Variable, Absolute, Null State): hat
    0xB4,              //     Pop
    0x75, 0x04,        //     Report Size (4)
    0x95, 0x01,        //     Report Count (1)
    0x81, 0x03,        //     Input (Constant): padding
    0xC0,              //   End Collection
    0x85, 0x02,        //   Report ID (2)
    0x05, 0x08,        //   Usage Page (LEDs)
    0x09, 0x4B,        //   Usage (Generic Indicator)
    0x25, 0x01,        //   Logical Maximum (1)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x01,        //   Report Count (1)
    0x91, 0x02,        //   Output (Data, Variable, Absolute): one LED
    0x75, 0x07,        //   Report Size (7)
    0x91, 0x03,        //   Output (Constant): padding
    0x85, 0x03,        //   Report ID (3)
    0xFE, 0x02, 0x10, 0xAA, 0xBB,  // a long item, skipped
    0x0B, 0x01, 0x00, 0x00, 0xFF,  //   Usage (Vendor Defined 0xFF00, 1), extended
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x07,        //   Report Count (7)
    0xB1, 0x02,        //   Feature (Data, Variable, Absolute)
    0xC0,              // End Collection
};

// Consumer controls: an array over a usage range, single-usage buttons, a delimiter
// set of alternative usages, and more usages than fields.
inline const Bytes kConsumer = {
    0x05, 0x0C,        // Usage Page (Consumer)
    0x09, 0x01,        // Usage (Consumer Control)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x01,        //   Report ID (1)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x03,  //   Logical Maximum (1023)
    0x19, 0x00,        //   Usage Minimum (0)
    0x2A, 0xFF, 0x03,  //   Usage Maximum (1023)
    0x75, 0x10,        //   Report Size (16)
    0x95, 0x02,        //   Report Count (2)
    0x81, 0x00,        //   Input (Data, Array): two key slots over 1024 usages
    0x09, 0xE9,        //   Usage (Volume Up)
    0x09, 0xEA,        //   Usage (Volume Down)
    0xA9, 0x01,        //   Delimiter (open set)
    0x09, 0xCD,        //     Usage (Play/Pause)
    0x09, 0xB0,        //     Usage (Play), an alternative
    0xA9, 0x00,        //   Delimiter (close set)
    0x25, 0x01,        //   Logical Maximum (1)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x03,        //   Report Count (3)
    0x81, 0x02,        //   Input (Data, Variable, Absolute): 3 buttons
    0x95, 0x05,        //   Report Count (5)
    0x81, 0x01,        //   Input (Constant): padding
    0x85, 0x02,        //   Report ID (2)
    0x09, 0x01,        //   Usage (1)
    0x09, 0x02,        //   Usage (2)
    0x09, 0x03,        //   Usage (3), no field left for it
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x02,        //   Report Count (2)
    0xB1, 0x02,        //   Feature (Data, Variable, Absolute)
    0xC0,              // End Collection
};

}  // namespace fixtures

#endif
