// clntxit: the client user exits that the message server runs through
// MCAExecUserExit: the currency list, the correspondent list by BIC, the
// expansion of a nickname, BIC or LT address, and the check for a usable
// bilateral key. Each takes a tagged request text and hands back a tagged
// answer from the C heap (freed with MCAFreeString), on the control database
// connection of the run (MCABeginUserExitExecution). Results: 0 (the answer
// is complete, also for the answer codes "04" to "08"), 11 (the request has
// not the exit's form; no answer), 9999 (a failure; no answer unless stated),
// or an SQL code (the currency list's count, open or fetch and the
// correspondent list's count). The exits must not run at the same time in
// one process.
#pragma once

#include <cstdint>

extern "C" {

// ":REQTYP:LIST" exactly: ":REQTYP:LIST:RC:00:CURRENCIES:" and per currency
// ":CODE:ccc" CR LF ":DESCR:text" CR LF ":FRACTION:d" CR LF 0xFF; an empty
// table gives 0 and no answer.
int32_t AccessCurrencyCodes(const char* request, char** answer);

// ":REQTYP:LIST:CODE:code": the correspondents whose BIC begins with the
// code's first 11 characters, in BIC order: ":BIC:" ":NAME:" CR LF
// ":BRANCH:" CR LF ":CITY:" [city CR LF] 0xFF each.
int32_t AccessBicCodes(const char* request, char** answer);

// ":REQTYP:GET:CODE:code": the correspondent of a nickname, an 8- or
// 11-character BIC or a 12-character LT address with its name block and
// telex data ("00"), or the empty field list ("04").
int32_t ExpandBicCodes(const char* request, char** answer);

// ":REQTYP:CHECK:HOMELT:lt:CORRLT:lt": "00" a sending key in force, "04"
// none, "05" suspended, "06" excluded, "08" key checking switched off.
int32_t CheckAuthenticationInfo(const char* request, char** answer);

// For tests: called by the list exits between their count and their cursor
// (null: none).
void clntxitSetCountedHook(void (*hook)(const char* exit));
}
