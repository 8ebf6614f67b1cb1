// Background authentication of outgoing FIN messages: for each LT of
// "TPZ_AUTH_BACKGROUND" the messages of its FIN application's queues get
// their authentication trailers before they go on towards the network
// (batch.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "batch.h"
#include "qmanager/qmgtbuf.h"
#include "usereqs/fjkautp.h"

namespace usebtch {

namespace {

// The work record of one authentication: its size, the maximum text length,
// the text length plus 4 and the text, which fjkautp may lengthen. The text
// never grows beyond the message record, which takes it back, and the 50
// bytes that are cleared behind a text always lie within the record.
#pragma pack(push, 1)
struct AuthWork {
    uint16_t size;
    char unused1[117];
    uint16_t maxLength;
    char unused2[2];
    uint16_t lengthPlus4;
    char unused3[2];
    char text[USEB_TEXT_SIZE + 50];
};
#pragma pack(pop)
static_assert(offsetof(AuthWork, maxLength) == 119 && offsetof(AuthWork, lengthPlus4) == 123 &&
              offsetof(AuthWork, text) == 127);

AuthWork& work() {
    static AuthWork w{};
    return w;
}

// One message read from the current queue: authenticated and routed on, or,
// when its authentication fails, left in its queue with the answer in its ack
// field and a diagnosis message: it must not travel on as if authenticated.
void authenticate(bool clearBehind) {
    Batch& b = batch();
    AuthWork& w = work();
    char answer[AUTP_MESSAGE_AREA];
    std::memset(answer, ' ', sizeof answer);
    int16_t status = AUTP_NOT_FIN;
    int16_t result = 8;
    if (b.msg.whole) {
        const int n = b.msg.length;
        std::memcpy(w.text, b.msg.text, static_cast<size_t>(n));
        if (clearBehind) std::memset(w.text + n, 0, 50);
        w.lengthPlus4 = static_cast<uint16_t>(n + 4);
        uint16_t room = USEB_TEXT_SIZE;
        uint16_t length = static_cast<uint16_t>(n);
        result = fjkautp(&room, &length, w.text, &status, 1, answer);
        if (length > USEB_TEXT_SIZE) length = USEB_TEXT_SIZE;
        w.lengthPlus4 = static_cast<uint16_t>(length + 4);
        if (result <= 4) {
            std::memcpy(b.msg.text, w.text, length);
            b.msg.length = length;
            b.msg.text[length] = '\0';
        }
    }
    std::memcpy(b.msg.ack, answer, sizeof b.msg.ack);
    std::memcpy(b.buffer->ack, answer, sizeof b.buffer->ack);
    if (result <= 4) {
        b.routingOn = true;
        route();
        return;
    }
    char mrn[17] = {};
    std::memcpy(mrn, b.buffer->mrn, 16);
    char code[8];
    std::snprintf(code, sizeof code, "%d", status);
    diagnose("auth", 9165, {mrn, b.queue, code});
    keepWithAck();
}

// The queue name of the sixth entry: its first blank or zero becomes "X", or
// its eighth character when it has none.
void sixthQueue(const char* name, char out[9]) {
    std::memcpy(out, name, 8);
    out[8] = '\0';
    int at = 7;
    for (int i = 0; i < 8; ++i)
        if (out[i] == ' ' || out[i] == '\0') {
            at = i;
            break;
        }
    out[at] = 'X';
    out[at + 1 < 8 ? at + 1 : 8] = '\0';
}

// Reads one message of the queue and authenticates it: true when one was read.
bool fromQueue(const char* name, bool clearBehind) {
    Batch& b = batch();
    std::memset(b.queue, 0, sizeof b.queue);
    std::memcpy(b.queue, name, strnlen(name, 8));
    if (readNext(-1) != READ_DONE) return false;
    authenticate(clearBehind);
    return true;
}

}  // namespace

void initAuthWork() {
    AuthWork& w = work();
    w.size = sizeof(AuthWork) < 11147 ? 11147 : static_cast<uint16_t>(sizeof(AuthWork));
    w.maxLength = 11028;
}

bool backgroundPass() {
    const LtTable& t = ltTable();
    bool found = false;
    for (int n = 0; n < t.count && n < 32; ++n) {
        const ltinit_s* entry = nullptr;
        for (int i = 0; i < 32; ++i) {
            const ltinit_s& e = t.entries[i];
            if (e.lt[0] == '\0') break;
            if (e.type == 2 && std::memcmp(e.lt, t.names[n], 9) == 0) {
                entry = &e;
                break;
            }
        }
        if (entry == nullptr) continue;
        for (int k = 0; k < 4; ++k)
            if (entry->queues[k][0] != '\0' && entry->queues[k][0] != ' ')
                found = fromQueue(entry->queues[k], true) || found;
        char sixth[9];
        sixthQueue(entry->queues[5], sixth);
        found = fromQueue(sixth, false) || found;
    }
    return found;
}

}  // namespace usebtch
