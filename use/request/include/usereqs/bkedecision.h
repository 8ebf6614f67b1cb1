// The operator's decision on a discontinuation request (MT 966) of a
// correspondent. The batch process answers such a request only when a
// decision row for the message's MRN exists; a mark in a field of the message
// itself travels with it and can be rewritten by whoever routes it, so it is
// never taken as the decision.
#pragma once

enum : char {
    BKE_DECISION_ACCEPT = 'A',  // discontinue the keys: MT 967
    BKE_DECISION_REFUSE = 'R',  // refuse: MT 964
};

extern "C" {

// Records the decision of user (up to 8 characters) on the MT 966 of mrn (16
// characters) with the time, on the process's connection to the ZOV database,
// and commits: 0; -803 when the message has a decision already (it stays);
// -1 for a decision other than the two above or an empty MRN or user; else
// the SQL code (rolled back).
long tpz_set_disc_decision(const char* mrn, char decision, const char* user);

// The decision on the MT 966 of mrn: 0 with *decision set (and user, 9
// characters with the terminator, when not null); 100 when there is none;
// else the SQL code.
long tpz_get_disc_decision(const char* mrn, char* decision, char* user);

}  // extern "C"
