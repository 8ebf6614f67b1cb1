// The taking of answer data into the caller's places (see answers.h).
#include "answers.h"

#include <algorithm>
#include <cstring>

namespace ufmclnt {

std::size_t answerData(const umprcout& answer, std::size_t capacity) {
    std::size_t received = answer.length > UFM_ANSWER_LENGTH ? static_cast<std::size_t>(answer.length - UFM_ANSWER_LENGTH) : 0;
    std::size_t n = answer.Size > 0 ? static_cast<std::size_t>(answer.Size) : 0;
    return std::min(n, std::min(capacity, received));
}

void takeList(int32_t rc, const umprcout& answer, const ListTarget& t) {
    std::size_t capacity = t.capacity > 0 ? static_cast<std::size_t>(t.capacity) : 0;
    if (rc == UFM_RC_OK) {
        std::size_t n = answerData(answer, capacity);
        if (n > 0 && t.buffer) std::memcpy(t.buffer, answer.Data, n);
        if (t.count) *t.count = answer.Items;
        if (t.length && t.lengthOnSuccess) *t.length = static_cast<int32_t>(n);
    } else if (rc == UFM_RC_BUFFER_TOO_SMALL) {
        if (t.count) *t.count = answer.Items;
        if (t.length) *t.length = answer.Size;
    } else if (t.count) {
        *t.count = 0;
    }
}

void takeHostAddress(UFMUserData* record, const umprcout& answer) {
    std::size_t n = answerData(answer, UFM_HOSTADDR_DATA);
    std::memcpy(record->hostaddr, answer.Data, n);
    record->hostaddr[n] = '\0';
    record->hostaddr[sizeof record->hostaddr - 1] = '\0';
}

void takeLt(char* lt, const umprcout& answer) {
    std::size_t n = std::max<std::size_t>(answerData(answer, UFM_LT_SIZE), 1);
    std::memcpy(lt, answer.Data, n);
    lt[n - 1] = '\0';
}

}  // namespace ufmclnt
