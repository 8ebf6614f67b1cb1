// The library's queue client and key report senders (bkequeue.h).
#include "usereqs/bkequeue.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "basetool/wipe.h"
#include "keyrec/auth_sxxx.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "qmanager/qmanager.h"
#include "rdx/sqlcode.h"
#include "usereqs/catalog.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keys.h"
#include "usereqs/keysettings.h"
#include "usereqs/mt999key.h"
#include "usetabls/params.h"

namespace {

constexpr long kBufferSize = 33790;
constexpr char kBatchRequester[] = "USEBTCH1";

// Allocated and freed here, except while tpz_lend_buffer has put a caller's buffer in its place.
QMGTBUF* buffer = nullptr;
bool attached = false;
// The caller's buffer while a command of the batch process runs: its
// attachment is used as it stands, never attached, detached or freed here.
QMGTBUF* ownBuffer = nullptr;
// Switches to the fixed batch requester name and makes tpz_attach_q return without calling
// qmgt_attach.
bool indicator = false;
char requester[9] = "";
// The one message area of the library: each report or discontinuation overwrites the message
// before, so it has to be routed first.
apdu01tx_s area;
char info[128];

// Set once workingKey and workingKcv hold a derived key; later calls then need neither the table
// nor the storage key.
bool keyDerived = false;
unsigned char workingKey[16];
char workingKcv[8];

// The two permutations of the requester-name hash, fixed once: each is the
// identity shuffled by its own linear congruential sequence. The names of the
// requesters depend on them, so they never change.
constexpr std::array<unsigned char, 256> permutation(uint32_t seed) {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    uint32_t x = seed;
    for (int i = 255; i > 0; --i) {
        x = x * 1103515245u + 12345u;
        // The index comes from the upper half of x, as the low bits of such a sequence repeat
        // quickly. The unsigned wraparound above is part of the result.
        const int j = static_cast<int>((x >> 16) % static_cast<uint32_t>(i + 1));
        const unsigned char v = t[static_cast<size_t>(i)];
        t[static_cast<size_t>(i)] = t[static_cast<size_t>(j)];
        t[static_cast<size_t>(j)] = v;
    }
    return t;
}
constexpr std::array<unsigned char, 256> kPearson1 = permutation(0x5A1B0E62u);
constexpr std::array<unsigned char, 256> kPearson2 = permutation(0x0C3D9F65u);

// Two 8-bit Pearson hashes side by side, giving 0 to 65535: h1 = 1 and h2 = 2 make 258. An empty
// name gives 0.
unsigned hashOf(const char* name) {
    unsigned char h1 = 0, h2 = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        h1 = kPearson1[h1 ^ *p];
        h2 = kPearson2[h2 ^ *p];
    }
    return static_cast<unsigned>(h1) * 256u + h2;
}

// The login name of the effective user.
std::string loginName() {
    passwd pw{};
    passwd* found = nullptr;
    char scratch[1024];
    // Without a password entry, or when scratch is too small for it, the user number in digits
    // serves as the name.
    if (getpwuid_r(geteuid(), &pw, scratch, sizeof scratch, &found) == 0 && found) return found->pw_name;
    return std::to_string(geteuid());
}

// The name of the n-th try: "KD" and six digits, the hash itself first. A
// later try is for a name that another process of the same user (or of a
// user with the same hash) holds already; its digits stay above 65535, so it
// never meets a first name.
void nameFor(unsigned hash, int n) {
    // Hash 1234 gives "KD001234" first and "KD132306" for n = 2. The largest case, 65535 with n =
    // 14, is 983039, so the modulo does not fold one try onto another.
    std::snprintf(requester, sizeof requester, "KD%06u", (hash + 65536u * static_cast<unsigned>(n)) % 1000000u);
}

// Goes before each request to the queue manager. A lent buffer gets only the id and length;
// process id and requester remain those of its owner's attachment.
void prefix() {
    std::memcpy(buffer->qmgtca.id, "QMGTCA  ", 8);
    buffer->qmgtca.ca_length = 165;
    if (ownBuffer) return;
    buffer->qmgtca.pid = static_cast<int32_t>(getpid());
    std::memset(buffer->qmgtca.requester, 0, sizeof buffer->qmgtca.requester);
    std::memcpy(buffer->qmgtca.requester, indicator ? kBatchRequester : requester, 8);
}

bool allocate() {
    if (!buffer) buffer = static_cast<QMGTBUF*>(my_alloc(kBufferSize));
    if (!buffer) return false;
    std::memset(buffer, 0, sizeof *buffer);
    return true;
}

void logTpzcbke(int number, const char* insert) {
    const char* inserts[1] = {insert};
    char text[QRX_MSG_BUFFER_SIZE];
    get_msg9(number, inserts, 1, text);
    QRXDiagLog("TPZCBKE", "", text, "     ", 46, 46);
    tpz_note_message(text);
}

// Builds a report into the message area and sends it from queue_snd_c.
int16_t sendReport(const fjkmt999k_s& report, bool answerRoute) {
    const int n = tpz_mt999_length(&report);
    std::memset(&area, 0, sizeof area);
    std::memcpy(area.text, report.text, static_cast<size_t>(n));
    // length includes 4 bytes besides the text; tpz_copy_record takes them off again.
    area.length = static_cast<int16_t>(n + 4);
    std::memset(info, 0, sizeof info);
    const int16_t a = tpz_attach_q();
    if (a != 0) return 32;
    set_qbuf();
    char mrn[17];
    // The MRN stays in the buffer, where the route request, made with key kind QMGT_MRNQ, follows;
    // the local copy is not used.
    const int16_t m = tpz_get_mrn(mrn);
    const int16_t r = tpz_route_msg(queue_snd_c);
    // Without answerRoute a failed MRN or route request still gives 0; a failed attach has already
    // returned 32.
    if (!answerRoute) return 0;
    return m == 0 && r == 0 ? 0 : 16;
}

}  // namespace

apdu01tx_s* tpz_msg_area() { return &area; }
char* tpz_msg_info() { return info; }
const char* tpz_requester() { return indicator ? kBatchRequester : requester; }

// Gives 0 when attached, already attached or working with a lent buffer, 32 without memory and 16
// when the queue manager refuses.
int16_t tpz_attach_q() {
    if (attached || ownBuffer) return 0;
    if (!allocate()) return 32;
    if (indicator) {
        prefix();
        return 0;
    }
    // A name from an earlier attach is used again, and then no other name is tried.
    const bool named = requester[0] != '\0';
    const unsigned hash = hashOf(loginName().c_str());
    if (!named) nameFor(hash, 0);
    // Up to 15 names are tried, the plain hash and n = 1 to 14, and only while the refusal is that
    // the entry exists.
    for (int n = 1;; ++n) {
        prefix();
        const int32_t rc = qmgt_attach(&buffer->qmgtca);
        if (rc <= 4 && buffer->qmgtca.rc <= 4) break;
        // Another process holds the name: the next of this user's names.
        if (named || buffer->qmgtca.reason != QMGT_RS_ENTRY_EXISTS || n > 14) return 16;
        nameFor(hash, n);
        // Clears the return and reason codes of the refused try; the next prefix fills in the
        // header again.
        std::memset(buffer, 0, sizeof *buffer);
    }
    attached = true;
    return 0;
}

// Does nothing for a lent buffer, whose attachment belongs to the caller.
int16_t tpz_detach_q() {
    if (!attached || ownBuffer) return 0;
    prefix();
    qmgt_detach(0, &buffer->qmgtca);
    attached = false;
    my_free(buffer);
    buffer = nullptr;
    return 0;
}

// Null ends the loan and brings back the library's own buffer and attached state. A second buffer
// offered during a loan is ignored, so the saved state is not overwritten by a lent one.
void tpz_lend_buffer(QMGTBUF* callers) {
    static QMGTBUF* kept = nullptr;
    static bool keptAttached = false;
    if (callers && !ownBuffer) {
        kept = buffer;
        keptAttached = attached;
        ownBuffer = buffer = callers;
    } else if (!callers && ownBuffer) {
        buffer = kept;
        attached = keptAttached;
        ownBuffer = nullptr;
    }
}

namespace {
char noted[150];
}

void tpz_note_message(const char* text) {
    std::memset(noted, 0, sizeof noted);
    // Copies at most 149 characters; the cleared last byte ends the string.
    std::memcpy(noted, text, strnlen(text, sizeof noted - 1));
}

const char* tpz_noted_message() { return noted; }

int16_t tpz_set_attach_ind() {
    indicator = true;
    return 0;
}

int32_t fjkabnd(const char*) {
    tpz_detach_q();
    return 16;
}

// mrn needs 17 bytes. Any nonzero code fails here, whereas tpz_route_msg accepts codes up to 4.
int16_t tpz_get_mrn(char* mrn) {
    prefix();
    buffer->request = QMGT_GETMRN;
    const int32_t rc = qmgt(buffer);
    if (rc != 0) return 16;
    std::memcpy(mrn, buffer->mrn, 17);
    mrn[16] = '\0';
    return 0;
}

void tpz_copy_record(QMGTBUF* b, const apdu01tx_s* record, const char* information) {
    // A length below 4 yields an empty text, and a longer one is cut to QMGT_MAX_TEXT.
    int n = record->length - 4;
    if (n < 0) n = 0;
    if (n > QMGT_MAX_TEXT) n = QMGT_MAX_TEXT;
    std::memcpy(b->text, record->text, static_cast<size_t>(n));
    b->length = static_cast<uint16_t>(n);
    std::memset(b->ack, 0, sizeof b->ack);
    if (information) std::memcpy(b->ack, information, strnlen(information, 127));
    std::memset(b->truid, 0, sizeof b->truid);
    std::memset(b->trfun, 0, sizeof b->trfun);
    std::memset(b->trerr, 0, sizeof b->trerr);
    std::memset(b->trdat, 0, sizeof b->trdat);
    std::memset(b->trtim, 0, sizeof b->trtim);
}

int16_t set_qbuf() {
    if (!buffer) return 0;
    tpz_copy_record(buffer, &area, info);
    return 0;
}

// Fills in a route request but does not send it. queue goes into both queue fields, at most 8
// characters; a null routeName leaves the route already in the buffer.
void tpz_route_request(QMGTBUF* b, const char* queue, const char* routeName, const char* ok) {
    std::memset(b->queues, 0, sizeof b->queues);
    std::memcpy(b->queues, queue, strnlen(queue, 8));
    std::memset(b->queue, 0, sizeof b->queue);
    std::memcpy(b->queue, queue, strnlen(queue, 8));
    if (routeName) {
        std::memset(b->route, 0, sizeof b->route);
        std::memcpy(b->route, routeName, strnlen(routeName, 8));
    }
    b->key_kind = QMGT_MRNQ;
    b->next = 0;
    wipeSecret(b->key1, sizeof b->key1);
    wipeSecret(b->key2, sizeof b->key2);
    wipeSecret(b->key3, sizeof b->key3);
    std::memset(b->comment, 0, sizeof b->comment);
    std::memset(b->txt1, 0, sizeof b->txt1);
    std::memset(b->txt2, 0, sizeof b->txt2);
    std::memset(b->txt3, 0, sizeof b->txt3);
    std::memset(b->txt4, 0, sizeof b->txt4);
    std::memset(b->tid, 0, sizeof b->tid);
    std::memset(b->truid, 0, sizeof b->truid);
    std::memset(b->createtime, 0, sizeof b->createtime);
    std::memset(b->ok, 0, sizeof b->ok);
    std::memcpy(b->ok, ok, strnlen(ok, 8));
    b->netw = 2;
    b->prt = 0;
    b->option = 0;
    b->request = QMGT_ROUTE;
}

int16_t tpz_route_msg(const char* sourceQueue) {
    set_qbuf();
    prefix();
    // With a lent buffer the caller's own route is kept.
    tpz_route_request(buffer, sourceQueue, ownBuffer ? nullptr : "QRXCUSE ", "2");
    const int32_t rc = qmgt(buffer);
    return rc > 4 ? 16 : 0;
}

// Returns 0 with key and kcv filled. On 4 only kcv is set, blank when there is no row, and key is
// left as it was; other codes are errors from the table or the storage key.
long tpz_working_key(unsigned char* key, char* kcv) {
    if (keyDerived) {
        std::memcpy(key, workingKey, 16);
        std::memcpy(kcv, workingKcv, 8);
        return 0;
    }
    use_tab1_s row{};
    const long rc = get_tab1_1(&row);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) return rc;
    if (rc == RDX_SQL_NOT_FOUND) {
        std::memset(kcv, ' ', 8);
        return 4;
    }
    std::memcpy(kcv, row.stk_kcv, 8);
    if (row.stk_kcv[0] == ' ' || static_cast<unsigned char>(row.stk_kcv[0]) == 0xF0) return 4;
    const unsigned char zeros[16] = {};
    unsigned char storage[8];
    if (tpz_storage_key(storage) != TPZ_KEYS_OK) {
        std::memset(row.stk, 0, sizeof row.stk);
        return TPZ_KEYS_NO_STORAGE_KEY;
    }
    fjkst1(zeros, storage, row.stk, workingKey);
    std::memset(storage, 0, sizeof storage);
    // The stored key is cleared before the check value is kept for later calls.
    std::memset(row.stk, 0, sizeof row.stk);
    std::memcpy(workingKcv, row.stk_kcv, 8);
    keyDerived = true;
    std::memcpy(key, workingKey, 16);
    return 0;
}

int16_t tpz_dist_bk(auth_sxxx* record) {
    unsigned char key[16];
    char kcv[8];
    const long rc = tpz_working_key(key, kcv);
    // The report needs only the check value, so the key is wiped at once, also on the error path.
    wipeSecret(key, sizeof key);
    if (rc != 0 && rc != 4) {
        char code[24];
        std::snprintf(code, sizeof code, "%3.3ld", rc);
        logTpzcbke(9116, code);
        return 16;
    }
    fjkmt999k_s report;
    gen_mt999k(&report, record, kcv);
    return sendReport(report, true);
}

// Reports the deletion; the result shows a failed attach as 32 but not a failed route.
int16_t tpz_del_cor(auth_sxxx* record) {
    fjkmt999k_s report;
    gen_mt999del(&report, record);
    return sendReport(report, false);
}
