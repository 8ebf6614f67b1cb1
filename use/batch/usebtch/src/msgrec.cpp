// The message record of the ZOV batch process (msgrec.h).
#include "msgrec.h"

#include <algorithm>
#include <cstring>

#include "qmanager/qmgtbuf.h"

void useb_fill_record(useb_msg_s* record, const QMGTBUF* buffer) {
    int32_t n = std::min<int32_t>(buffer->length, QMGT_MAX_TEXT);
    // One zero byte at most is dropped: a length of 100 with a zero at index 99 gives 99. This
    // comes before the size test, so a text of 11020 bytes plus its zero still counts as whole.
    if (n > 0 && buffer->text[n - 1] == '\0') --n;
    record->whole = n <= USEB_TEXT_SIZE;
    record->length = std::min<int32_t>(n, USEB_TEXT_SIZE);
    std::memcpy(record->text, buffer->text, static_cast<size_t>(record->length));
    record->text[record->length] = '\0';
    std::memcpy(record->ack, buffer->ack, sizeof record->ack);
    // truid, trfun, trerr, trdat and trtim lie one behind the other.
    std::memcpy(record->trace, buffer->truid, sizeof record->trace);
}

void useb_copy_record(QMGTBUF* buffer, const useb_msg_s* record) {
    // For a cut text the buffer keeps its own text and length, but ack and the trace fields are
    // still taken from the record.
    if (record->whole) {
        std::memcpy(buffer->text, record->text, static_cast<size_t>(record->length));
        buffer->length = static_cast<uint16_t>(record->length);
    }
    std::memcpy(buffer->ack, record->ack, sizeof buffer->ack);
    std::memcpy(buffer->truid, record->trace, sizeof record->trace);
}

const char* useb_message_type(const useb_msg_s* record, char type[4]) {
    type[0] = '\0';
    // The type ends at byte 35, so 36 bytes are the least that hold it.
    if (record->length >= 36) {
        std::memcpy(type, record->text + 33, 3);
        type[3] = '\0';
    }
    return type;
}
