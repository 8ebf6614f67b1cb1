// The checks of a request before it is sent: request id, options, queue name,
// key and text length. A failed check records rc 8 and its reason in the
// caller's QMGTCA and leaves the request as it was.
#include <cstring>

#include "fnctrace/fnctrace.h"
#include "qintern.h"
#include "qmanager/qchecks.h"

namespace {

// The plain range tests do not depend on the locale, as isalnum would, and a character outside
// ASCII, such as an umlaut, is refused in any encoding.
bool isLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool keyChar(char c) { return isLetterOrDigit(c) || c == '_' || c == '-'; }

// Gives back the same code that it records, so that a check can record and return in one
// statement. The caller passes its own __LINE__, since one taken here would name this helper for
// every failure.
int32_t failed(int32_t reason, const char* check, const char* text, QMGTCA* ca, int line) {
    fill_if_error(QMGT_RC_ERROR, reason, 0, 0, 0, qmanager::kModuleChecks, check, text, ca, __FILE__, line);
    return QMGT_RC_ERROR;
}

bool isGroupOption(uint16_t option) {
    return option == QMGT_NULL || option == QMGT_TEXT || option == QMGT_TRACE || option == QMGT_C_TRACE ||
           option == QMGT_KEYS;
}

// A key of variable length: not empty, and every character up to the end of
// the field's text allowed.
int32_t checkTextKey(const char* field, size_t width, QMGTCA* ca) {
    // The bound matters because a value may fill the field to its last byte and then has no
    // terminating zero.
    size_t n = strnlen(field, width);
    if (n == 0) return failed(QMGT_RS_NO_KEY, "q_chk_key", "no key", ca, __LINE__);
    for (size_t i = 0; i < n; ++i)
        if (!keyChar(field[i])) return failed(QMGT_RS_KEY_NOT_ALPHA, "q_chk_key", "not alpha", ca, __LINE__);
    return 0;
}

// A key of fixed length: not empty, and each of its count characters allowed,
// so a shorter value fails at its terminating zero.
int32_t checkFixedKey(const char* field, size_t count, bool (*allowed)(char), QMGTCA* ca) {
    if (field[0] == '\0') return failed(QMGT_RS_NO_KEY, "q_chk_key", "no key", ca, __LINE__);
    // With count 16 the value "ABC" passes at 0 to 2 and fails at 3 on the zero, as not alpha and
    // not as a missing key. The loop ends there, so the bytes behind the zero are not looked at.
    for (size_t i = 0; i < count; ++i)
        if (!allowed(field[i])) return failed(QMGT_RS_KEY_NOT_ALPHA, "q_chk_key", "not alpha", ca, __LINE__);
    return 0;
}

// Differs from keyChar in taking the dot and refusing the underscore. Only the characters are
// tested, not their places: yyyy-mm-dd-hh.mm.ss.nnnnnn fills the 26 characters and passes, but so
// do 26 letters.
bool timeChar(char c) { return isLetterOrDigit(c) || c == '.' || c == '-'; }

}  // namespace

int32_t q_chk_req_id(uint16_t request, QMGTCA* ca) {
    QRXFuncTrace trace(qmanager::kComponent, "q_chk_req_id", __FILE__, __LINE__);
    // The range test rests on the numeric order of the request codes. A code added between
    // QMGT_READ and QMGT_STATUS is accepted here at once; one outside needs its own test, as
    // QMGT_GETMRN has.
    if ((request >= QMGT_READ && request <= QMGT_STATUS) || request == QMGT_GETMRN) return 0;
    return failed(QMGT_RS_INVALID_REQUEST, "q_chk_req_id", "invalid request id", ca, __LINE__);
}

int32_t q_chk_options(uint16_t request, uint16_t option, uint16_t next, QMGTCA* ca) {
    QRXFuncTrace trace(qmanager::kComponent, "q_chk_options", __FILE__, __LINE__);
    // Two zeros pass for whatever request, even an unknown one, so the default branch below is
    // reached only when one of them is set.
    if (option == 0 && next == 0) return 0;
    // A case clears only the flag of the value it examines; the other stays true and that value
    // passes unseen.
    bool optionOk = true, nextOk = true;
    switch (request) {
        case QMGT_ATTACH:
            if (option != QMGT_NULL && option != QMGT_SIZE)
                return failed(QMGT_RS_INVALID_OPTION, "q_chk_options", "invalid option for attach", ca, __LINE__);
            break;
        case QMGT_DETACH:
            optionOk = option == QMGT_NULL || option == QMGT_PAUSE || option == QMGT_DETACH_PLAIN;
            break;
        case QMGT_READ:
        case QMGT_GET:
            optionOk = isGroupOption(option);
            nextOk = next == 0 || next == QMGT_NEXT || next == QMGT_NEXT_RES;
            break;
        case QMGT_READNEXT:
        case QMGT_READPREVIOUS:
        case QMGT_GETNEXT:
        case QMGT_GETPREVIOUS:
            optionOk = isGroupOption(option);
            nextOk = next == 0 || next == QMGT_RESET;
            break;
        case QMGT_PUT:
        case QMGT_MPUT:
            optionOk = option == QMGT_NULL || option == QMGT_AUTODEL;
            nextOk = next == 0 || next == QMGT_NO_UPDATE;
            break;
        case QMGT_ROUTE:
            nextOk = next == 0 || next == QMGT_NO_UPDATE;
            break;
        case QMGT_UPDATE:
            optionOk = isGroupOption(option);
            break;
        case QMGT_DELETE:
        case QMGT_FREE:
        case QMGT_STATUS:
        case QMGT_TERMINATE:
        case QMGT_GETMRN:
            break;
        default:
            return failed(QMGT_RS_INVALID_REQUEST, "q_chk_options", "invalid request", ca, __LINE__);
    }
    // When both values are wrong, the option is the one reported.
    if (!optionOk) return failed(QMGT_RS_INVALID_OPTION, "q_chk_options", "invalid option", ca, __LINE__);
    if (!nextOk) return failed(QMGT_RS_INVALID_NEXT, "q_chk_options", "invalid option next", ca, __LINE__);
    return 0;
}

int32_t q_chk_qid(QMGTBUF* buf) {
    QRXFuncTrace trace(qmanager::kComponent, "q_chk_qid", __FILE__, __LINE__);
    switch (buf->request) {
        case QMGT_ROUTE:
        case QMGT_UPDATE:
        case QMGT_DELETE:
        case QMGT_FREE:
        case QMGT_GETMRN:
            return 0;
        case QMGT_READ:
        case QMGT_GET:
            // These kinds find the message without a queue. The kinds ending in Q go on to the
            // queue test below.
            if (buf->key_kind == QMGT_MRN || buf->key_kind == QMGT_KEY1 || buf->key_kind == QMGT_KEY2 ||
                buf->key_kind == QMGT_KEY3)
                return 0;
            break;
        default:
            break;
    }
    QMGTCA* ca = &buf->qmgtca;
    if (buf->queues[0] == '\0') return failed(QMGT_RS_NO_QUEUE, "q_chk_qid", "no queue name", ca, __LINE__);
    const bool list = buf->request == QMGT_MPUT;
    // For other requests than QMGT_MPUT at most the first 8 characters count, and what follows
    // them is not examined.
    const size_t examined = strnlen(buf->queues, list ? QMGT_MAX_QUEUE_LIST : 8);
    for (size_t i = 0; i < examined; ++i) {
        const char c = buf->queues[i];
        // A blank ends the text, so a name padded with blanks passes. "Q1,Q2" passes for
        // QMGT_MPUT, while QMGT_PUT fails at its comma.
        if (c == ' ') break;
        bool ok = isLetterOrDigit(c) || c == '_' || (list && (c == '-' || c == ','));
        if (!ok) return failed(QMGT_RS_QUEUE_NOT_ALPHA, "q_chk_qid", "not alpha", ca, __LINE__);
    }
    return 0;
}

int32_t q_chk_key(QMGTBUF* buf) {
    QRXFuncTrace trace(qmanager::kComponent, "q_chk_key", __FILE__, __LINE__);
    if (buf->request != QMGT_READ && buf->request != QMGT_GET) return 0;
    QMGTCA* ca = &buf->qmgtca;
    switch (buf->key_kind) {
        case QMGT_MRN:
        case QMGT_MRNQ:
            return checkFixedKey(buf->mrn, 16, keyChar, ca);
        case QMGT_KEY1:
        case QMGT_KEY1Q:
            return checkTextKey(buf->key1, sizeof buf->key1, ca);
        case QMGT_KEY2:
        case QMGT_KEY2Q:
            return checkTextKey(buf->key2, sizeof buf->key2, ca);
        case QMGT_KEY3:
        case QMGT_KEY3Q:
            return checkTextKey(buf->key3, sizeof buf->key3, ca);
        case QMGT_PRIMKEYQ: {
            int32_t rc = checkFixedKey(buf->mrn, 16, keyChar, ca);
            // The time is examined only after the mrn has passed, so ca keeps the reason of the
            // first failure.
            return rc != 0 ? rc : checkFixedKey(buf->createtime, 26, timeChar, ca);
        }
        default:
            return failed(QMGT_RS_INVALID_KEY, "q_chk_key", "invalid key", ca, __LINE__);
    }
}

int32_t q_chk_text_length(QMGTBUF* buf) {
    QRXFuncTrace trace(qmanager::kComponent, "q_chk_text_length", __FILE__, __LINE__);
    const uint16_t r = buf->request;
    if (r != QMGT_PUT && r != QMGT_MPUT && r != QMGT_ROUTE && r != QMGT_UPDATE) return 0;
    // Compares the length field alone, without reading the text; a length of exactly QMGT_MAX_TEXT
    // still passes.
    if (buf->length <= QMGT_MAX_TEXT) return 0;
    return failed(QMGT_RS_TEXT_TOO_LONG, "q_chk_text_length", "message text to long", &buf->qmgtca, __LINE__);
}
