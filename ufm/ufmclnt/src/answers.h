// How the client takes what an answer of the UFM process holds into the
// caller's places. The answer comes from another process: its Size and Items
// are taken only as far as the received record and the caller's buffer reach.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ufmclnt/ufmclnt.h"

namespace ufmclnt {

// Where a list answer goes: the caller's buffer and its size, the count, and
// the length when the caller passed it by pointer.
struct ListTarget {
    char* buffer;
    int32_t capacity;
    int32_t* length;       // null: passed by value
    int32_t* count;
    bool lengthOnSuccess;  // the length is set to Size on 0 as well
};

// The data bytes of answer that fit a place of capacity bytes: Size, bounded
// by the bytes the record holds after its fixed part and by capacity.
std::size_t answerData(const umprcout& answer, std::size_t capacity);
// Hands a list answer of outcome rc out: on 0 the data, the count (and the
// length); on -203 the count and the length needed; otherwise a count of 0.
void takeList(int32_t rc, const umprcout& answer, const ListTarget& target);
// The host address (at most 20 characters) into record->hostaddr, ended.
void takeHostAddress(UFMUserData* record, const umprcout& answer);
// The logical terminal name into lt (13 bytes), ended at its last byte.
void takeLt(char* lt, const umprcout& answer);

}  // namespace ufmclnt
