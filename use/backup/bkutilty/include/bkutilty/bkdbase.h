// The key record store as backup and restore query and change it, on the
// process's current connection to the control database (the caller has
// opened it). Every SQL failure is sent as 6316 with its SQL code.
#pragma once

#include <cstdint>

#include "bkutilty/backrest.h"

// One exception pair of a KMA: a list node, freed by the caller node by node.
struct tbl_exp_pair_s {
    char own[9];
    char cor[9];
    char test;             // '0' when the 8th character of the correspondent KMA is '0', else '1'
    tbl_exp_pair_s* next;
};

// The distinct own KMAs (entries of 9 characters, malloc'ed, for the caller to
// free; null when there are none). 0, 6301 or 6316 with *sqlCode.
int32_t fGetKMAList(uint32_t* count, char (**list)[9], int32_t* sqlCode);
// The number of key records of the selector ("ALL" or an own KMA). 0 or 6316.
int32_t fCountAll(const char* selector, int32_t* count, BACK_RESP_FN resp);
// Deletes the key records of the selector and their key data, committing and
// sending 6398 after every 41 pairs; a stop ends it early. 0 or 6316.
int32_t fDeleteAll(const char* selector, BACK_RESP_FN resp);
// The key records of the KMA whose own and correspondent destinations begin
// with the masks' parts before their first '*', in address order. 0, 6301 or 6316.
int32_t fGetExceptions(const char* ownMask, const char* corMask, const char* kma, tbl_exp_pair_s** first,
                       BACK_RESP_FN resp);
// The days after which a new key exchange starts (ZOV definitions). 0 or 6316.
int32_t fGetBKEStart(int32_t* days, BACK_RESP_FN resp);
