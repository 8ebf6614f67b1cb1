// Start and reset of a bilateral key exchange: tpz_start_bke checks that this
// side may start under the record's pre-agreement, puts the new send key slot
// into await MT 961 with its dates, and routes the MT 960; tpz_reset_bke
// empties all key slots of a record, creating it when it does not exist.
#pragma once

#include <cstdint>

// Destinations of 8 characters, a "*" ending a shorter one. 0 routed; 16 a
// refused start (message in the diagnosis log, record unchanged), a record
// that could not be written (9121, nothing routed) or a route refused; 12 no
// queue buffer; 32 the attach failed.
int16_t tpz_start_bke(const char* own, const char* correspondent);
// The start that a command of the host asks for: the same, with the messages
// put through the buffer the batch process lent; a refused route is logged
// (9102) and the start still gives 0.
int16_t tpz_start_bke_host(const char* own, const char* correspondent);
// 0.
int16_t tpz_reset_bke(const char* own, const char* correspondent);

// The read of the key store that the first key exchange call of a process
// makes (its result is not used).
void tpz_first_store_read();
