// The access library as a fresh process finds it. Tests run one after another in one
// process, and the library keeps its session record, its error text and the firmware
// layout it last met in globals.
#ifndef TAVRIN_TESTS_LIBRARY_RESET_H
#define TAVRIN_TESTS_LIBRARY_RESET_H

#include "hid_platform.h"
#include "tavrin.h"
#include "tavrin_internal.h"

// Selects the HID operations (nullptr: the system's) and starts a new session record,
// with no error text and no earlier firmware remembered.
inline void reset_library(HIDPlatformOps* platform)
{
    HIDSetPlatform(platform);
    tavrin_reset_fw_old_for_tests();
    tavrin_set_err("%s", "");
    tavrin_init();
}

// Closes the session and gives the system's HID operations back, so that nothing of
// one test's platform outlives it.
inline void end_library()
{
    tavrin_done();
    HIDSetPlatform(nullptr);
}

#endif
