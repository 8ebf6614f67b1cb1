// Reading: a message of an API queue becomes the current message by key
// (QRXKeyRead, QRXKeyNext) or by position (first, last, next, previous), as a
// plain read or as a get that marks it in use for this requester; QRXWhereIs
// tells in which part of the system the message of a key lies.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ctltabls/ctltabls.h"
#include "loglibry/loglibry.h"
#include "qmanager/qmanager.h"
#include "session.h"

using namespace applapi;

namespace {

constexpr size_t kMaxIsn = 6;
constexpr size_t kMaxMrn = 16;

const char* lockText(unsigned short lock) { return lock == QRX_LOCK_ON ? "ON" : "OFF"; }
const char* keyTypeText(unsigned short type) { return type == KEY_ISN ? "ISN" : "MRN"; }

size_t keyLength(const QRX_KEY& key) { return strnlen(key.key, sizeof key.key); }

// Characters 1 to 8 of a reference number: letters, digits, '_' or '-'.
bool fncCheckKeyChars(const char* text, size_t count) {
    // The hyphen and underscore are allowed here but not in the second half of the number, which
    // keyForm tests for digits only.
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '_' && c != '-') return false;
    }
    return true;
}

bool fncCheckDigits(const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The form of a key of its type: 0, 104 or 105.
unsigned short keyForm(unsigned short type, const char* key) {
    const size_t n = std::strlen(key);
    if (type == KEY_MRN)
        return n == kMaxMrn && fncCheckKeyChars(key, 8) && fncCheckDigits(key + 8, 8) ? QRX_API_OK : QRX_API_BAD_MRN;
    return n == kMaxIsn && fncCheckDigits(key, kMaxIsn) ? QRX_API_OK : QRX_API_BAD_ISN;
}

// The checks of a key that come before the call record: 108, 103.
unsigned short keyChecks(unsigned short type, const QRX_KEY& key) {
    if (type != KEY_ISN && type != KEY_MRN) return QRX_API_BAD_KEY_TYPE;
    const size_t n = keyLength(key);
    if (n == 0 || n > (type == KEY_MRN ? kMaxMrn : kMaxIsn)) return QRX_API_BAD_KEY;
    return QRX_API_OK;
}

// A reply that failed, mapped by its reason.
unsigned short failedReply(const char* function, const QMGTBUF& reply, int32_t rc) {
    const int32_t reason = reply.qmgtca.reason;
    switch (reason) {
        case QMGT_RS_IN_USE: return QRX_API_MESSAGE_PENDING;
        case QMGT_RS_NO_MORE_MESSAGES: return QRX_API_NO_MESSAGE;
        case QMGT_RS_NOT_RUNNING: failureRecord(function, rc, reason, "QMGT not running"); return QRX_API_NOT_AVAILABLE;
        case QMGT_RS_CHANGED_EXTERNALLY: corruptedRecord(function, reply.mrn); return QRX_API_FAILED;
        default:
            failureRecord(function, rc, reason, std::string("no ") + function + " processing ");
            return QRX_API_FAILED;
    }
}

// Sends the read request prepared in the scratch buffer; on success its reply
// becomes the current message, its text the text buffer's, with the state
// the lock gives.
unsigned short sendRead(const char* function, unsigned short lock, char** text, unsigned short* length) {
    ApiSession& s = session();
    int32_t rc = qmgt(&s.scratch);
    // Anything but a full success counts as failed, warnings included, unlike in QRXCreate, where
    // the reply fails only from the warning level upwards.
    if (rc != QMGT_RC_OK) return failedReply(function, s.scratch, rc);
    std::memcpy(&s.request, &s.scratch, sizeof s.request);
    std::memcpy(s.text, s.request.text, QMGT_MAX_TEXT);
    // The text may fill its field completely, so the terminator goes one byte behind it; the
    // session's buffer must therefore hold at least QMGT_MAX_TEXT + 1 bytes.
    s.text[QMGT_MAX_TEXT] = '\0';
    if (text != nullptr) *text = s.text;
    if (length != nullptr) *length = s.request.length;
    // The state decides what may follow: after STATE_READ another read may replace the message,
    // after STATE_LOCKED the reads answer QRX_API_MESSAGE_PENDING.
    s.messageState = lock == QRX_LOCK_ON ? STATE_LOCKED : STATE_READ;
    return QRX_API_OK;
}

// The read by key of the session's kept queue, key and key kind.
unsigned short keyRequest(const char* function, unsigned short lock, uint16_t next, char** text,
                          unsigned short* length) {
    ApiSession& s = session();
    prepareRequest(&s.scratch, lock == QRX_LOCK_ON ? QMGT_GET : QMGT_READ);
    s.scratch.next = next;
    s.scratch.key_kind = s.keyKind;
    std::strcpy(s.scratch.queues, s.keyQueue);
    // The key goes into the field that belongs to its kind, the reference number or the first key.
    if (s.keyKind == QMGT_MRNQ)
        std::strcpy(s.scratch.mrn, s.keyValue);
    else
        std::strcpy(s.scratch.key1, s.keyValue);
    return sendRead(function, lock, text, length);
}

// The four reads by position.
unsigned short positionRead(const char* function, const char* queue, unsigned short lock, uint16_t request,
                            uint16_t next, char** text, unsigned short* length) {
    ApiSession& s = session();
    if (!validQueueName(queue)) return QRX_API_BAD_QUEUE;
    if (lock != QRX_LOCK_OFF && lock != QRX_LOCK_ON) return QRX_API_BAD_SWITCH;
    if (unsigned short rc = callRecord(function, std::string("QueueID: ") + queue + " Lock: " + lockText(lock)); rc != 0)
        return rc;
    if (!s.attached) return QRX_API_NOT_ATTACHED;
    if (s.messageState != STATE_NONE && s.messageState != STATE_READ) return QRX_API_MESSAGE_PENDING;
    if (!fncIsApiQueue(queue)) return QRX_API_QUEUE_NOT_ALLOWED;
    // The get forms follow the read forms by three.
    prepareRequest(&s.scratch, lock == QRX_LOCK_ON ? static_cast<uint16_t>(request + 3) : request);
    s.scratch.next = next;
    std::strcpy(s.scratch.queues, queue);
    return sendRead(function, lock, text, length);
}

// Location codes of the purposes' groups (counted from 0); 0 for none.
struct PurposeCodes {
    // Compared as a whole with the purpose name of the queue's name record, so the spelling in the
    // table has to match exactly.
    const char* purpose;
    const char* unknownGroup;
    // Indexed by the group number. Entries not listed are zero, so a row may be shorter than 11:
    // in the second row group 1 gives 202 and group 2 gives none. A row without codes answers
    // every group with its unknownGroup text.
    int codes[11];
};

const PurposeCodes kLocations[] = {
    {"SWIFT MSG PROCESSING", "unknown purpose group in SWIFT Message Processing", {101, 102, 103, 104, 105}},
    {"RERID AVOD", "unknown purpose group in RERID Avod", {201, 202}},
    {"ZIBOL LINK", "unknown purpose group in ZIBOL Link", {301, 302, 303, 304}},
    {"ZIBOL BASE", "unknown purpose group in ZIBOL Base", {406, 405, 401, 402, 403, 404, 0, 407, 408, 409, 410}},
    {"TELEX MSG PROCESSING", "unknown purpose group in Telex Message Processing", {0, 0, 0, 0, 0, 0, 0, 501, 502, 0, 504}},
    {"TELEX LINK", "unknown purpose group in Telex Link", {}},
};

// A WhereIs reply that found the message: done, or in use by another requester.
bool found(int32_t rc, const QMGTBUF& reply) { return rc == QMGT_RC_OK || reply.qmgtca.reason == QMGT_RS_IN_USE; }

}  // namespace

extern "C" {

// Keeps queue, key and key kind in the session for QRXKeyNext. The rough key checks come first,
// and the exact form is tested only after the state and queue checks, so a badly formed key in a
// queue that is not allowed is answered with QRX_API_QUEUE_NOT_ALLOWED.
unsigned short QRXKeyRead(const char* queue, unsigned short keyType, QRX_KEY key, unsigned short lock, char** text,
                          unsigned short* length) {
    ApiSession& s = session();
    if (!validQueueName(queue)) return QRX_API_BAD_QUEUE;
    if (unsigned short rc = keyChecks(keyType, key); rc != 0) return rc;
    if (lock != QRX_LOCK_OFF && lock != QRX_LOCK_ON) return QRX_API_BAD_SWITCH;
    if (unsigned short rc = callRecord("QRXKeyRead", std::string("QueueID: ") + queue + " KeyType: " +
                                                         keyTypeText(keyType) + " Key: " + key.key +
                                                         " Lock: " + lockText(lock));
        rc != 0)
        return rc;
    if (!s.attached) return QRX_API_NOT_ATTACHED;
    if (s.messageState != STATE_NONE && s.messageState != STATE_READ) return QRX_API_MESSAGE_PENDING;
    if (!fncIsApiQueue(queue)) return QRX_API_QUEUE_NOT_ALLOWED;
    std::strcpy(s.keyQueue, queue);
    if (unsigned short rc = keyForm(keyType, key.key); rc != 0) return rc;
    std::strcpy(s.keyValue, key.key);
    s.keyKind = keyType == KEY_MRN ? QMGT_MRNQ : QMGT_KEY1Q;
    unsigned short rc = keyRequest("QRXKeyRead", lock, QMGT_NEXT_RES, text, length);
    // Set only after a successful read; QRXKeyNext refuses to run without it.
    if (rc == QRX_API_OK) s.keyRead = true;
    return rc;
}

// Continues with the queue and key kept by QRXKeyRead, but takes its own lock, so a plain read can
// be followed by a get. If the message before was locked, it has to be finished first.
unsigned short QRXKeyNext(unsigned short lock, char** text, unsigned short* length) {
    ApiSession& s = session();
    if (!s.attached) return QRX_API_NOT_ATTACHED;
    if (s.messageState != STATE_NONE && s.messageState != STATE_READ) return QRX_API_MESSAGE_PENDING;
    // Also the answer after a successful QRXWhereIs, which clears the flag.
    if (!s.keyRead) return QRX_API_BAD_KEY;
    if (lock != QRX_LOCK_OFF && lock != QRX_LOCK_ON) return QRX_API_BAD_SWITCH;
    if (unsigned short rc = callRecord("QRXKeyNext", std::string(" Lock: ") + lockText(lock)); rc != 0) return rc;
    return keyRequest("QRXKeyNext", lock, QMGT_NEXT, text, length);
}

// The first entry is a read-next request with QMGT_RESET, the next entry the same request without
// it. QRXLastEntry and QRXPreviousEntry form the same pair with QMGT_READPREVIOUS.
unsigned short QRXFirstEntry(const char* queue, unsigned short lock, char** text, unsigned short* length) {
    return positionRead("QRXFirstEntry", queue, lock, QMGT_READNEXT, QMGT_RESET, text, length);
}

unsigned short QRXLastEntry(const char* queue, unsigned short lock, char** text, unsigned short* length) {
    return positionRead("QRXLastEntry", queue, lock, QMGT_READPREVIOUS, QMGT_RESET, text, length);
}

unsigned short QRXNextEntry(const char* queue, unsigned short lock, char** text, unsigned short* length) {
    return positionRead("QRXNextEntry", queue, lock, QMGT_READNEXT, 0, text, length);
}

unsigned short QRXPreviousEntry(const char* queue, unsigned short lock, char** text, unsigned short* length) {
    return positionRead("QRXPreviousEntry", queue, lock, QMGT_READPREVIOUS, 0, text, length);
}

// Works in three steps: find the queue that holds the message, read that queue's name record, then
// turn purpose and group into a location code. No queue is given and none is checked against the
// API queues, and the program's location is written only on success.
unsigned short QRXWhereIs(unsigned short keyType, QRX_KEY key, unsigned short* location) {
    ApiSession& s = session();
    if (unsigned short rc = keyChecks(keyType, key); rc != 0) return rc;
    if (unsigned short rc = callRecord("QRXWhereIs", std::string(" KeyType: ") + keyTypeText(keyType) +
                                                         " Key: " + key.key);
        rc != 0)
        return rc;
    if (!s.attached) return QRX_API_NOT_ATTACHED;
    if (unsigned short rc = keyForm(keyType, key.key); rc != 0) return rc;

    // A buffer of its own, so that the current message stays as it is.
    std::unique_ptr<QMGTBUF, decltype(&std::free)> buf(static_cast<QMGTBUF*>(std::malloc(sizeof(QMGTBUF))),
                                                       &std::free);
    if (!buf) return QRX_API_NO_MEMORY;
    // The request is built anew for each call because the reply comes back in the same buffer and
    // overwrites it.
    auto request = [&](uint16_t next) {
        prepareRequest(buf.get(), QMGT_READ);
        buf->option = QMGT_KEYS;
        buf->next = next;
        buf->key_kind = keyType == KEY_MRN ? QMGT_MRN : QMGT_KEY1;
        if (keyType == KEY_MRN)
            std::strcpy(buf->mrn, key.key);
        else
            std::strcpy(buf->key1, key.key);
        return qmgt(buf.get());
    };
    // The first call starts the search; the loop further down goes on with QMGT_NEXT for as long
    // as the reply announces more data.
    int32_t rc = request(QMGT_NEXT_RES);
    if (!found(rc, *buf)) {
        const int32_t reason = buf->qmgtca.reason;
        if (reason == QMGT_RS_NO_MORE_MESSAGES) return QRX_API_NO_MESSAGE;
        if (reason == QMGT_RS_NOT_RUNNING) {
            failureRecord("QRXWhereIs", rc, reason, "QMGT not running; first call");
            return QRX_API_NOT_AVAILABLE;
        }
        if (reason == QMGT_RS_CHANGED_EXTERNALLY) {
            corruptedRecord("QRXWhereIs", buf->mrn);
            return QRX_API_FAILED;
        }
        failureRecord("QRXWhereIs", rc, reason, "no QRXWhereIs processing");
        return QRX_API_FAILED;
    }
    char queue[kNameSize];
    // The name is saved now because the next request reuses the buffer. The terminator is set by
    // hand in case the field is full.
    std::memcpy(queue, buf->queue, sizeof queue);
    queue[kNameSize - 1] = '\0';
    // With several messages of the same key, the last one found decides: if the first lies in
    // queue A and the second in queue B, the answer is for B. A reply that found nothing leaves
    // the saved name unchanged.
    while (buf->qmgtca.more_data == QMGT_MORE_DATA && rc <= QMGT_RC_WARNING) {
        rc = request(QMGT_NEXT);
        if (found(rc, *buf)) {
            std::memcpy(queue, buf->queue, sizeof queue);
            queue[kNameSize - 1] = '\0';
        }
    }
    // Reached with an error only when a later call failed. The queue found before is then given up
    // and the call fails, instead of answering from an incomplete search.
    if (rc > QMGT_RC_WARNING && !found(rc, *buf)) {
        const int32_t reason = buf->qmgtca.reason;
        if (reason == QMGT_RS_NOT_RUNNING) {
            QRXProgTrace("     ", 3, s.applName, "QRXWhereIs", "", rc, reason, __FILE__, __LINE__,
                         "QMGT not running; 2nd call");
            return QRX_API_NOT_AVAILABLE;
        }
        if (reason == QMGT_RS_CHANGED_EXTERNALLY) {
            corruptedRecord("QRXWhereIs", buf->mrn);
            return QRX_API_FAILED;
        }
        failureRecord("QRXWhereIs", rc, reason, "no QRXWhereIs processing");
        return QRX_API_FAILED;
    }

    BTNameRec name{};
    RCODES codes{};
    if (BTAccess(TID_NAMES, &name, 3, queue, &codes) != 0) {
        failureRecord("QRXWhereIs", codes.code, 0, "BTAccess failed");
        return QRX_API_FAILED;
    }
    const std::string purpose(name.purposeName, strnlen(name.purposeName, sizeof name.purposeName));
    // Takes the first row whose purpose matches. A queue of the fourth row with group 0 gives 406,
    // while group 6 has no code and ends in a failure record, as does a group number of 11 or
    // more.
    for (const PurposeCodes& p : kLocations) {
        if (purpose != p.purpose) continue;
        const uint16_t group = name.u.queue.groupIndex;
        const int code = group < sizeof p.codes / sizeof p.codes[0] ? p.codes[group] : 0;
        if (code == 0) {
            failureRecord("QRXWhereIs", QRX_API_FAILED, group, p.unknownGroup);
            return QRX_API_FAILED;
        }
        if (location != nullptr) *location = static_cast<unsigned short>(code);
        // Ends the sequence of QRXKeyRead and QRXKeyNext: the program has to call QRXKeyRead again
        // before it can go on by key. The current message itself stays.
        s.keyRead = false;
        return QRX_API_OK;
    }
    // Reached when the queue's purpose matches no row of the table.
    failureRecord("QRXWhereIs", QRX_API_FAILED, 0, "unknown product ID");
    return QRX_API_FAILED;
}

}  // extern "C"
