// Functions of the access library that its own modules and its tests share, but that
// the application does not call.
#ifndef TAVRIN_TRANSMITTER_TAVRIN_INTERNAL_H
#define TAVRIN_TRANSMITTER_TAVRIN_INTERNAL_H

#include <cstdint>

#include "tavrin.h"

uint16_t get_ifreq(float mhz);
int tavrin_get_info_05(tavrin_info* info, tavrin_versions* versions);

// 1 once the open transmitter turned out to answer only the 21-byte information report.
uint16_t tavrin_fw_old();
// A new session may be with another transmitter: its layout is learnt afresh.
void tavrin_forget_fw_old();
// Forgets that, so tests can start from a fresh process state.
void tavrin_reset_fw_old_for_tests();

#endif
