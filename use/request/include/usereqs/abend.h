// The abnormal end of a RERID Avod process: the code text is logged in the
// diagnosis log and traced, the LT table header's abnormal-end byte tells the
// partner process to end too, and the process signs off and ends with exit
// code 12; during an orderly stop it ends quietly with exit code 0.
#pragma once

// Set by each process at its start: 'G' slinkgpa, 'E' slengine, 'X' the X.25
// process, and the first and last lines of the abend text.
extern char qrxab0;
extern const char* qrxab1;
extern const char* qrxab2;

// Ends the process with the code text ("110 - create pipe OSI_M failed").
[[noreturn]] void fjknabnd(const char* code);
