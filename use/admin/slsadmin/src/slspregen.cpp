// Dialog 107 of the SLS administration: the session keys of an LT that a
// secure card reader generates in advance ("Generate"), stored enciphered
// under the installation's storage key, and their distribution in MT 999
// preload texts through queue management ("Send").
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "basetool/wipe.h"
#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "helpbind/helpbind.h"
#include "loglibry/zaru.h"
#include "qmanager/qmanager.h"
#include "rdx/sqlcode.h"
#include "readrapi/readrapi.h"
#include "slspregen.h"
#include "tpzcssls.h"
#include "usereqs/bkequeue.h"
#include "usereqs/keycheck.h"
#include "usereqs/mt999key.h"
#include "usereqs/readercmds.h"
#include "usetabls/hexconv.h"
#include "usetabls/lts.h"
#include "usetabls/readers.h"

namespace {

const char kSource[] = "slspregen";
const char kRequester[] = "TPZSLSGN";

// Controls of dialog 107.
enum : int {
    kGenerate = 1, kHiddenCancel = 2, kSend = 3, kCancel = 4, kHelp = 5,
    kLtName = 7, kKernel = 9, kWhite = 11, kIccSet = 13,
    kLsnFrom = 21, kLsnTo = 22, kLsnCount = 23, kSsnFrom = 24, kSsnTo = 25, kSsnCount = 26,
    kSendLsnFrom = 30, kSendLsnTo = 31, kSendSsnFrom = 34, kSendSsnTo = 35, kProgress = 38,
};

// Where the reply of command 20 carries the key.
constexpr size_t kKeyOffset = 39;
// Key lines of one preload text.
constexpr int kKeysPerText = 34;

// The next generation of a kind starts at the typed from-value.
bool lsnMark = false, ssnMark = false;

void error(int number, void* insert = nullptr) { FnPopupMsg(TPZ_MSG_ERROR2, number, insert); }
void note(int number, void* insert = nullptr) { FnPopupMsg(TPZ_MSG_NOTE, number, insert); }

SlsPregenData* dataOf(GkWin dlg) { return reinterpret_cast<SlsPregenData*>(gk_vobj_get_data(dlg)); }

// The kind's fields in dialog 107.
struct KindFields {
    char kind;        // 'G' login, 'F' select
    char readerKind;  // '0' login, '1' select
    int from, to, count, sendFrom, sendTo;
    // Points to the flag shared by the whole file, because checkStart and generateKind each get a
    // fresh copy of this record and the mark has to pass from one to the other.
    bool* mark;
    int logKind;      // user log record
    const char* lineWord;  // "LSN:" or "SSN:"
    const char* app;       // "GPA" or "FIN"
    int sentNote;          // 3287 or 3288
};
KindFields loginFields() { return {'G', '0', kLsnFrom, kLsnTo, kLsnCount, kSendLsnFrom, kSendLsnTo, &lsnMark, 118, "LSN:", "GPA", 3287}; }
KindFields selectFields() { return {'F', '1', kSsnFrom, kSsnTo, kSsnCount, kSendSsnFrom, kSendSsnTo, &ssnMark, 120, "SSN:", "FIN", 3288}; }

// The open reader of a generation.
struct Reader {
    rdr_tab1_s row{};
    bool open = false;
    char text[CR_ERROR_TEXT_SIZE] = {};

    uint16_t port() const { return static_cast<uint16_t>(row.com_port); }
    short openIt() {
        open = true;  // close_cr follows every init_cr, also a failed one
        return init_cr_row(row, text);
    }
    // Does nothing on a reader that is not open, so error paths may call it freely. There is no
    // destructor: whoever opens the reader has to reach this call before returning.
    short closeIt() {
        if (!open) return 0;
        open = false;
        // The text of close_cr goes to a buffer of its own, so that a message from a failed openIt
        // survives in text.
        char ignored[CR_ERROR_TEXT_SIZE];
        return close_cr(0, port(), ignored);
    }
};

// Returns 12 so that a caller can store the message and leave in one statement. The dialog shows
// the stored text with 3276 or 3278; a longer text is cut to the field.
int fail(SlsPregenData* d, const char* text) {
    std::snprintf(d->error, sizeof d->error, "%s", text);
    return 12;
}

// The range of the kind's stored keys of the template's LT, whitelist flag,
// kernel version and ICC set into from and to (0 and 0 when none).
void getRange(lt_tab2_s* row, char kind) {
    // The queries run on a copy, because they overwrite their row with the one found; the caller's
    // row changes in its two range fields alone.
    lt_tab2_s q = *row;
    q.sk_kind = kind;
    q.sk_seq = 0;
    // Zeroed before the first query, so that "no keys" and a failed query both leave 0 and 0
    // unless a first number was found.
    row->sk_seq_from = row->sk_seq_to = 0;
    term_lt2();
    long sql = get_lt2_GT(&q);
    term_lt2();
    if (sql == RDX_SQL_NOT_FOUND) return;
    if (sql != 0) {
        error(4003);
        return;
    }
    row->sk_seq_from = q.sk_seq;
    // One above the highest four-digit number, so the search downward meets the last stored key.
    // With keys 51 to 100 the result is from 51 and to 100.
    q.sk_seq = 10000;
    sql = get_lt2_LT(&q);
    term_lt2_LT();
    if (sql != 0 && sql != RDX_SQL_NOT_FOUND) {
        error(4003);
        return;
    }
    // When nothing is found below the upper limit, the range consists of the first key alone.
    row->sk_seq_to = sql == 0 ? q.sk_seq : row->sk_seq_from;
}

// The template from the dialog's kernel version, whitelist flag and ICC set;
// both range queries into the range fields.
void refreshRanges(GkWin dlg) {
    SlsPregenData* d = dataOf(dlg);
    // The template identifies the series, and both key generation and sending copy it into their
    // rows. It must therefore follow each accepted change of these three fields, which is why the
    // change branch of FnPregenDlg calls this method.
    d->tmpl.sk_num_1 = static_cast<int16_t>(FnFieldNumber(dlg, kWhite));
    d->tmpl.sk_num_2 = static_cast<int16_t>(FnFieldNumber(dlg, kKernel));
    d->tmpl.sk_num_3 = static_cast<int16_t>(FnFieldNumber(dlg, kIccSet));
    // Login and select keys are numbered separately, so each kind gets its own copy, and the
    // ranges found do not end up in the template.
    lt_tab2_s login = d->tmpl;
    FnGetLSNRange(&login);
    lt_tab2_s select = d->tmpl;
    FnGetSSNRange(&select);
    for (const auto& [row, f] : {std::pair{&login, loginFields()}, std::pair{&select, selectFields()}}) {
        FnSetField(dlg, f.from, "%4.4d", row->sk_seq_from);
        FnSetField(dlg, f.to, "%4.4d", row->sk_seq_to);
        // The range to send is preset to everything stored; the operator may narrow it.
        FnSetField(dlg, f.sendFrom, "%4.4d", row->sk_seq_from);
        FnSetField(dlg, f.sendTo, "%4.4d", row->sk_seq_to);
    }
    // The record keeps what was really found. The fields can be typed over, so later checks
    // compare them with these values.
    d->lsnFrom = login.sk_seq_from;
    d->lsnTo = login.sk_seq_to;
    d->ssnFrom = select.sk_seq_from;
    d->ssnTo = select.sk_seq_to;
}

// The ICC set of the dialog as two digits; false after message 3274.
bool iccSetOf(GkWin dlg, char set[8]) {
    const int n = FnFieldNumber(dlg, kIccSet);
    if (n <= 0) {
        error(3274);
        return false;
    }
    // Set 7 becomes "07", the two-digit form used for comparing with the card and in the preload
    // text.
    std::snprintf(set, 8, "%2.2d", n % 100);
    return true;
}

// The kernel version of the dialog ("1" to "8"); false after message 3272.
bool kernelOf(GkWin dlg, char* kernel) {
    char text[8] = {};
    gk_vobj_get_title(gk_win_get_ctl(dlg, kKernel), text, sizeof text);
    // Exactly one character from 1 to 8 is wanted, so an empty field and "0" or "9" are refused.
    if (std::strlen(text) != 1 || text[0] < '1' || text[0] > '8') {
        error(3272);
        return false;
    }
    *kernel = text[0];
    return true;
}

// The start check of "Generate" for one kind: false when nothing may be generated.
bool checkStart(GkWin dlg, const KindFields& f, int& availFrom, int availTo) {
    // With keys stored, the typed number is only checked and generation goes on after the last
    // key. Without them it chooses the start. availFrom refers to the dialog's record, so a change
    // here is seen by generateKind.
    int count = FnFieldNumber(dlg, f.count);
    const int typed = FnFieldNumber(dlg, f.from);
    if (availFrom != 0 && availTo != 0) {
        // With 51 to 100 stored, a start of 1 and a count of 20 reach 21, still below 51, and are
        // refused. The field then gets the valid first number back.
        if (count + typed < availFrom) {
            error(3273);
            FnSetField(dlg, f.from, "%4.4d", availFrom);
            return false;
        }
        if (typed > availTo) {
            error(3268);
            FnSetField(dlg, f.from, "%4.4d", availFrom);
            return false;
        }
        return true;
    }
    // Nothing is stored here. A typed 0 equals availFrom, so numbering starts at 0 + 1 = 1;
    // another number is itself the start.
    const int start = typed == availFrom ? availTo + 1 : typed;
    // Numbers end at 9999. A start of 9990 with a count of 50 is cut to 10000 - 9990 = 10 keys,
    // 9990 to 9999.
    if (start + count > 10000) {
        count = 10000 - start;
        FnSetField(dlg, f.count, "%4.4d", count);
    }
    // The mark tells generateKind to begin at this number and not after the last key, of which
    // there is none yet.
    if (typed != availFrom) {
        availFrom = typed;
        *f.mark = true;
    }
    return true;
}

// Generates the kind's keys (steps 5 to 7 of the generation): 0, 12 or 500.
int generateKind(GkWin dlg, SlsPregenData* d, Reader& reader, const KindFields& f, int& availFrom, int& availTo,
                 char kernel, const char* iccSet) {
    int count = FnFieldNumber(dlg, f.count);
    // base is the number before the first new key. With 51 to 100 stored and a count of 50, base
    // is 100 and the keys are 101 to 150; with the mark set and a start of 500, base is 499.
    int base = availTo;
    if (*f.mark) {
        base = availFrom - 1;
        *f.mark = false;
    }
    // The limit is applied again because a start after stored keys was not limited by checkStart:
    // base 9970 with a count of 50 leaves 29 keys.
    if (base + count > 9999) {
        count = 9999 - base;
        FnSetField(dlg, f.count, "%4.4d", count);
    }
    int rc = 0;
    for (int n = base + 1; n <= base + count; ++n) {
        // The reader is closed after each key, so it is opened again here. The very first key
        // still uses the connection that FnGenSessionKeys opened for its card check.
        if (!reader.open && reader.openIt() != 0) {
            rc = fail(d, reader.text);
            break;
        }
        char number[16];
        std::snprintf(number, sizeof number, "%4.4d", n);
        resp20_s reply{};
        char text[CR_ERROR_TEXT_SIZE] = {};
        int result = gen_key(d->ltName, f.readerKind, kernel, number, &reply, reader.port(), 0, text);
        // A successful call says only that the command went through; the reply has a status of its
        // own, which get_error evaluates. Results up to 4 are accepted.
        if (result == 0) result = get_error(reinterpret_cast<const resp00_s*>(&reply), 0, text);
        if (result > 4) {
            // The reply may already hold key material, so it is cleared on the error path as well.
            wipeSecret(&reply, sizeof reply);
            rc = fail(d, text);
            break;
        }
        reader.closeIt();
        // The template supplies the LT name and the series; kind and number make the row the one
        // for this key.
        lt_tab2_s row = d->tmpl;
        row.sk_kind = f.kind;
        row.sk_seq = static_cast<int16_t>(n);
        unsigned char plain[16] = {};
        short written = 0;
        // 32 hexadecimal characters of the reply become the 16 bytes of the key.
        trans_to_cbt(reinterpret_cast<const char*>(&reply) + kKeyOffset, 32, plain, &written);
        // Stored as a login or select from disk hands it to the message
        // process, whose transform gives back the card's key; at rest under
        // the row's own keystream as well.
        tpz_session_key_transform(plain, row.sk_key);
        // Must come after the transform has filled sk_key. The same call in sendKind takes this
        // layer off again.
        tpz_session_key_at_rest(&row);
        wipeSecret(plain, sizeof plain);
        wipeSecret(&reply, sizeof reply);
        const long sql = insert_lt2(&row);
        // Cleared before the result is tested, so neither outcome leaves the key in the row.
        wipeSecret(row.sk_key, sizeof row.sk_key);
        // A number that already exists counts as done: no error is raised and the loop goes on
        // with the next one.
        if (sql != 0 && sql != RDX_SQL_DUPLICATE_KEY) {
            char t[64];
            std::snprintf(t, sizeof t, "Insert of session key into DB failed (rc:%ld)", sql);
            rc = fail(d, t);
            break;
        }
        // The range grows key by key, in the record and in the fields, so after a failure halfway
        // both still match the keys stored so far.
        if (availFrom == 0) {
            availFrom = n;
            FnSetField(dlg, f.from, "%4.4d", n);
        }
        if (availTo < n) {
            availTo = n;
            FnSetField(dlg, f.to, "%4.4d", n);
            FnSetField(dlg, f.sendTo, "%4.4d", n);
        }
        FnSetField(dlg, f.sendFrom, "%4.4d", availFrom);
        // Lets the window show the new numbers during the long loop. The dialog is disabled
        // meanwhile, which keeps the operator from starting a second run.
        gk_app_process_pending_events();
    }
    if (rc != 0) {
        reader.closeIt();
        return rc;
    }
    short closed = 0;
    // With a count of 0 the loop did not run and the reader is still open from the card check. If
    // closing it then fails for the login kind, the result is 500.
    if (count <= 0) closed = reader.closeIt();
    char countText[8] = {};
    // Read from the field and not from the operator's first entry, so the log shows the count
    // after it was cut to the limit.
    gk_vobj_get_title(gk_win_get_ctl(dlg, f.count), countText, sizeof countText);
    char text[128];
    std::snprintf(text, sizeof text, "Pregenerated %s Session keys with ICC set %s for LT %9.9s", countText, iccSet,
                  d->ltName);
    userlog(f.logKind, kRequester, "PfnThrdGen370", zov_user_id(), text);
    if (count <= 0 && closed > 4 && f.kind == 'G') return 500;
    return 0;
}

// The texts of the preload of one kind: the constant head of the text.
std::string preloadHead(const SlsPregenData* d, const KindFields& f, const char* iccSet) {
    // The receiver: the LT's reader field, trailing NULs and blanks as "X",
    // and a ninth "X".
    char receiver[10];
    // The reader field need not be terminated, so 8 bytes are copied and the end is filled from
    // the right: "READER1" becomes "READER1XX". Blanks inside the name stay.
    std::memcpy(receiver, d->lt.lt_rdr_name, 8);
    for (int i = 7; i >= 0 && (receiver[i] == '\0' || receiver[i] == ' '); --i) receiver[i] = 'X';
    receiver[8] = 'X';
    receiver[9] = '\0';
    char head[200];
    // The ICCPARMS line joins whitelist flag, kernel version and ICC set: 3, 2 and "01" give
    // "0302000001".
    std::snprintf(head, sizeof head,
                  "{1:F01%9.9s%s0000000000}{2:I999%sXXXN}{4:\r\n:20:SESS KEY PRELOAD\r\n:79:ICCPARMS:%2.2d0%1.1d0000%s\r\n",
                  d->ltName, f.app, receiver, d->tmpl.sk_num_1, d->tmpl.sk_num_2, iccSet);
    return head;
}

// The queue requests of the preload: one buffer while attached.
QMGTBUF* queueBuffer = nullptr;
// Says whether queueBuffer may be used. The queue methods and sendKind use the buffer without a
// test, so they must run while this is set.
bool attached = false;

}  // namespace

// The answer is in the row's range fields. The return value is 0 even after a failed query, which
// getRange has already reported to the operator.
int FnGetLSNRange(lt_tab2_s* row) {
    QRXFuncTrace ft("", "FnGetLSNRange", kSource, __LINE__);
    getRange(row, 'G');
    return 0;
}

bool FnStoredSeries(lt_tab2_s* row) {
    QRXFuncTrace ft("", "FnStoredSeries", kSource, __LINE__);
    // The search key holds just the LT name and 'G', with zeros behind, so the first login key
    // found decides the series; select keys are not consulted.
    lt_tab2_s first{};
    std::memcpy(first.sk_lt_name, row->sk_lt_name, 9);
    first.sk_kind = 'G';
    term_lt2GT();
    const long sql = get_lt2GT(&first);
    term_lt2GT();
    if (sql != 0 && sql != RDX_SQL_NOT_FOUND) {
        error(4003);
        return false;
    }
    const bool found = sql == 0;
    row->sk_num_1 = found ? first.sk_num_1 : 0;
    // Kernel version and ICC set start at 1, so a stored 0 is raised to 1. Without a stored key
    // the series is 0, 1, 1.
    row->sk_num_2 = found && first.sk_num_2 > 0 ? first.sk_num_2 : 1;
    row->sk_num_3 = found && first.sk_num_3 > 0 ? first.sk_num_3 : 1;
    return true;
}

int FnGetSSNRange(lt_tab2_s* row) {
    QRXFuncTrace ft("", "FnGetSSNRange", kSource, __LINE__);
    getRange(row, 'F');
    return 0;
}

// State 0 hides the buttons and shows the text, another state reverses this, so each call with 0
// needs its counterpart. Kind 5 is generating; the dialog passes 6 for sending.
void FnShowProgress(GkWin dlg, int kind, int state) {
    for (int b : {kGenerate, kSend, kCancel, kHelp}) gk_vobj_set_visible(gk_win_get_ctl(dlg, b), state != 0);
    GkWin text = gk_win_get_ctl(dlg, kProgress);
    gk_vobj_set_title(text, kind == 5 ? "Generating keys, please wait..." : "Distributing keys, please wait...");
    gk_vobj_set_visible(text, state == 0);
    // The work that follows keeps the program busy, so the text has to be drawn now.
    gk_app_process_pending_events();
}

// Finds the LT's reader, checks that the inserted card belongs to the chosen ICC set, then
// generates login keys and after them select keys. The texts for the dialog's error message are
// left in the record.
int FnGenSessionKeys(GkWin dlg, SlsPregenData* d) {
    QRXFuncTrace ft("", "FnGenSessionKeys", kSource, __LINE__);
    gk_vobj_set_enabled(dlg, false);
    gk_set_busy();
    struct Enable {
        GkWin dlg;
        ~Enable() { gk_vobj_set_enabled(dlg, true); }
    } enable{dlg};
    Reader reader;
    std::memcpy(reader.row.rdr_name, d->lt.lt_rdr_name, 8);
    const long sql = get_rdr_1(&reader.row);
    term_rdr();
    if (sql != 0) return fail(d, "Database access error - card reader not found");
    if (reader.openIt() != 0) {
        // The message is saved before the reader is closed, and closing is needed even though
        // opening failed.
        const int rc = fail(d, reader.text);
        reader.closeIt();
        return rc;
    }
    resp11_s card{};
    char text[CR_ERROR_TEXT_SIZE] = {};
    int result = req_icc_inf(&card, reader.port(), 0, text);
    if (result == 0) result = get_error(reinterpret_cast<const resp00_s*>(&card), 0, text);
    // Stricter than in generateKind: here a warning from 1 to 4 also stops the work, before a key
    // has been made.
    if (result != 0) {
        reader.closeIt();
        return fail(d, text);
    }
    char iccSet[8];
    std::snprintf(iccSet, sizeof iccSet, "%2.2d", d->tmpl.sk_num_3);
    char cardSet[3] = {};
    // The set number is the start of the card number's third group.
    std::memcpy(cardSet, card.number.group3, 2);
    // Both sides are two digits, so set 7 is compared as "07". Keys from a card of another set
    // would be stored under the wrong series.
    if (std::strncmp(cardSet, iccSet, 2) != 0) {
        char t[128];
        std::snprintf(t, sizeof t, "Inserted card (set: %s) does not belong to the specified set (set: %s)", cardSet,
                      iccSet);
        reader.closeIt();
        return fail(d, t);
    }
    // Turns 3 into '3'. The result is a single digit because the dialog has let kernelOf check the
    // field first.
    char kernel = static_cast<char>('0' + d->tmpl.sk_num_2);
    // The ranges are passed by reference, so the record is up to date at once. If the select keys
    // fail later, the login keys already stored remain.
    if (int rc = generateKind(dlg, d, reader, loginFields(), d->lsnFrom, d->lsnTo, kernel, iccSet); rc != 0)
        return rc;
    if (int rc = generateKind(dlg, d, reader, selectFields(), d->ssnFrom, d->ssnTo, kernel, iccSet); rc != 0)
        return rc;
    reader.closeIt();
    return 0;
}

int FnQmgtAttach() {
    // The buffer must already have its full size of SLS_QUEUE_BUFFER_SIZE bytes, since all of it
    // is cleared here.
    std::memset(queueBuffer, 0, SLS_QUEUE_BUFFER_SIZE);
    qmgt_init_ca(queueBuffer->qmgtca, kRequester);
    std::memcpy(queueBuffer->qmgtca.id, "QMGTCA  ", 8);
    qmgt_attach(&queueBuffer->qmgtca);
    return queueBuffer->qmgtca.rc > 4 ? 16 : 0;
}

int FnQmgtDetach() {
    qmgt_detach(0, &queueBuffer->qmgtca);
    return 0;
}

// Sends the text and length that sendKind has placed in the buffer; the row contributes only its
// LT name.
int FnQmgtRoute(const lt_tab2_s* row) {
    tpz_route_request(queueBuffer, queue_snd_c, kRequester, "2");
    std::memset(queueBuffer->mrn, 0, sizeof queueBuffer->mrn);
    std::memset(queueBuffer->tid, 0, sizeof queueBuffer->tid);
    std::memcpy(queueBuffer->tid, row->sk_lt_name, 9);
    // Reset so that the test below sees the result of this request and not of an earlier one.
    // Codes up to 4 count as success.
    queueBuffer->qmgtca.rc = 0;
    qmgt(queueBuffer);
    return queueBuffer->qmgtca.rc > 4 ? 16 : 0;
}

namespace {

void detach() {
    if (!attached) return;
    // The order is fixed: detaching still needs the buffer, and clearing must come before the
    // memory is given back, because the texts carried keys.
    FnQmgtDetach();
    attached = false;
    wipeSecret(queueBuffer, SLS_QUEUE_BUFFER_SIZE);
    delete[] reinterpret_cast<char*>(queueBuffer);
    queueBuffer = nullptr;
}

// Sends the keys from to to of the kind: 0, or 12 with the error text.
int sendKind(SlsPregenData* d, const KindFields& f, int from, int to, const char* iccSet) {
    // A kind with a 0 in its range, or a range turned round, is skipped and counts as success.
    // This lets the operator send one kind alone.
    if (from == 0 || to == 0 || from > to) return 0;
    const std::string head = preloadHead(d, f, iccSet);
    lt_tab2_s row = d->tmpl;
    row.sk_kind = f.kind;
    std::string text = head;
    int lines = 0, firstSent = 0, lastSent = 0;
    // One walk upward from the first number: each row it gives must be the
    // next number of the range.
    term_lt2();
    row.sk_seq = static_cast<int16_t>(from);
    for (int n = from; n <= to; ++n) {
        lt_tab2_s found = row;
        const long sql = n == from ? get_lt2_GT(&found) : getnext_lt2(&found);
        // A gap stops the sending: if 12 comes where 11 is due, the query itself succeeded, so the
        // message names code 100 along with the missing number 11.
        if (sql != 0 || found.sk_seq != n) {
            term_lt2();
            wipeSecret(&found, sizeof found);
            // The text may already hold the lines of earlier keys, so it is cleared before
            // leaving.
            wipeSecret(text.data(), text.size());
            char t[80];
            std::snprintf(t, sizeof t, "Get of session key failed (rc:%ld, LSN/SSN:%d)", sql == 0 ? 100L : sql, n);
            return fail(d, t);
        }
        // The text carries the key in its stored form, without the at-rest layer.
        tpz_session_key_at_rest(&found);
        char hex[33] = {};
        short written = 0;
        trans_to_rdr(found.sk_key, 16, hex, &written);
        wipeSecret(&found, sizeof found);
        char line[64];
        // A line has 46 characters, for example "LSN:0051:SK:", 32 hexadecimal characters and the
        // line end. A full text of 34 keys thus adds 1564 characters to the head, which matters if
        // kKeysPerText is changed.
        std::snprintf(line, sizeof line, "%s%4.4d:SK:%.32s\r\n", f.lineWord, n, hex);
        wipeSecret(hex, sizeof hex);
        text += line;
        wipeSecret(line, sizeof line);
        ++lines;
        // A text goes out when it is full or the range ends: 50 keys make one text of 34 and one
        // of 16.
        if (lines == kKeysPerText || n == to) {
            text += "-}";
            if (f.kind == 'G') {
                std::memset(queueBuffer->ack, 0, sizeof queueBuffer->ack);
                std::memset(queueBuffer->trfun, 0, sizeof queueBuffer->trfun);
                std::memset(queueBuffer->trerr, 0, sizeof queueBuffer->trerr);
                std::memset(queueBuffer->trdat, 0, sizeof queueBuffer->trdat);
                std::memset(queueBuffer->trtim, 0, sizeof queueBuffer->trtim);
            }
            std::memset(queueBuffer->text, 0, sizeof queueBuffer->text);
            std::memcpy(queueBuffer->text, text.data(), text.size());
            queueBuffer->length = static_cast<uint16_t>(text.size());
            // The copy in the queue buffer is now the one to be sent; it is cleared in turn once
            // the request has returned, whatever its result.
            wipeSecret(text.data(), text.size());
            const int routed = FnQmgtRoute(&row);
            wipeSecret(queueBuffer->text, sizeof queueBuffer->text);
            if (routed != 0) {
                term_lt2();
                return fail(d, "QMGT route function failed");
            }
            // Set with the first text alone. From 51 on, that text ends at 84 with 34 lines, and
            // 84 - 34 + 1 gives 51 again.
            if (firstSent == 0) firstSent = n - lines + 1;
            lastSent = n;
            // Each text is a complete message, so the next one starts with the head again.
            text = head;
            lines = 0;
        }
    }
    term_lt2();
    if (lastSent != 0) {
        char insert[32];
        std::snprintf(insert, sizeof insert, "%d to %d", firstSent, lastSent);
        char shown[TPZ_MSG_TEXT_SIZE];
        FnGetMessage(f.sentNote, shown, insert);
        gk_dm_note(shown);
    }
    return 0;
}

bool inside(int from, int to, int availFrom, int availTo) {
    // 0 and 0 means that this kind is not to be sent and is allowed even when no keys exist. With
    // 51 to 100 stored, 60 to 80 passes, while 40 to 60 and 80 to 60 do not.
    if (from == 0 && to == 0) return true;
    return availFrom <= from && from <= to && to <= availTo;
}

}  // namespace

int FnSendSessKeyPreload(GkWin dlg, SlsPregenData* d) {
    QRXFuncTrace ft("", "FnSendSessKeyPreload", kSource, __LINE__);
    gk_vobj_set_enabled(dlg, false);
    gk_set_busy();
    struct Enable {
        GkWin dlg;
        ~Enable() { gk_vobj_set_enabled(dlg, true); }
    } enable{dlg};
    const int lsnFrom = FnFieldNumber(dlg, kSendLsnFrom), lsnTo = FnFieldNumber(dlg, kSendLsnTo);
    const int ssnFrom = FnFieldNumber(dlg, kSendSsnFrom), ssnTo = FnFieldNumber(dlg, kSendSsnTo);
    // Both kinds are checked before the queue is attached, so a wrong select range also keeps the
    // login keys from going out.
    if (!inside(lsnFrom, lsnTo, d->lsnFrom, d->lsnTo) || !inside(ssnFrom, ssnTo, d->ssnFrom, d->ssnTo))
        return fail(d, "Incorrect boundaries (from/to) specified");
    char iccSet[8];
    std::snprintf(iccSet, sizeof iccSet, "%2.2d", d->tmpl.sk_num_3);
    if (!attached) {
        queueBuffer = reinterpret_cast<QMGTBUF*>(new (std::nothrow) char[SLS_QUEUE_BUFFER_SIZE]);
        if (queueBuffer == nullptr) return fail(d, "Memory allocation error");
        attached = true;
        if (FnQmgtAttach() != 0) {
            // After a failed attach the buffer is released directly, without detach, since there
            // is no connection to end.
            delete[] reinterpret_cast<char*>(queueBuffer);
            queueBuffer = nullptr;
            attached = false;
            return fail(d, "Queue management attach failed");
        }
    }
    int rc = sendKind(d, loginFields(), lsnFrom, lsnTo, iccSet);
    // Select keys follow only when the login keys went out without error; the queue is detached in
    // either case.
    if (rc == 0) rc = sendKind(d, selectFields(), ssnFrom, ssnTo, iccSet);
    detach();
    return rc;
}

long FnPregenDlg(GkWin dlg, GkEvent* ev) {
    SlsPregenData* d = dataOf(dlg);
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 14060, true);
            gk_help_set_assoc(gk_win_get_ctl(dlg, 36), 713);
            char name[10];
            FnSelectedLTName(d->parent, name);
            const SlsLtEntry* lt = FnGetLTPtr(name);
            if (lt == nullptr) {
                error(4000);
                gk_vobj_destroy(dlg);
                break;
            }
            std::snprintf(d->ltName, sizeof d->ltName, "%s", lt->name);
            gk_vobj_set_title(gk_win_get_ctl(dlg, kLtName), lt->name);
            std::memcpy(d->lt.lt_name, lt->name, 9);
            if (get_lt_1(&d->lt) != 0) {
                error(4003);
                std::memcpy(d->lt.lt_name, "XXXXXXXXX", 9);
            }
            // Must be set before FnStoredSeries and refreshRanges run, as both search with this LT
            // name.
            std::memcpy(d->tmpl.sk_lt_name, lt->name, 9);
            FnSetField(dlg, kKernel, "%1.1d", lt->kernel <= 0 ? 1 : lt->kernel);
            FnSetField(dlg, kWhite, "%2.2d", lt->whitelist);
            FnSetField(dlg, kIccSet, "%2.2d", lt->iccSet <= 0 ? 1 : lt->iccSet);
            // The keys already stored decide the series the dialog works on.
            if (lt_tab2_s series = d->tmpl; FnStoredSeries(&series)) {
                // These values replace the ones from the LT entry set above. If the series cannot
                // be read, the entry's values stay.
                FnSetField(dlg, kKernel, "%1.1d", series.sk_num_2);
                FnSetField(dlg, kWhite, "%2.2d", series.sk_num_1);
                FnSetField(dlg, kIccSet, "%2.2d", series.sk_num_3);
            }
            FnSetField(dlg, kLsnCount, "%4.4d", 50);
            FnSetField(dlg, kSsnCount, "%4.4d", 50);
            // Comes after the series fields are filled, because it builds the template from what
            // they show.
            refreshRanges(dlg);
            gk_set_focus(gk_win_get_ctl(dlg, kLsnCount));
            break;
        }
        case GK_E_CONTROL:
            if (ev->action == GK_CA_CHANGE) {
                const int max = ev->ctlId == kKernel ? 1 : ev->ctlId == kWhite || ev->ctlId == kIccSet ? 2 : 4;
                // The LT name is not a number and would be refused by the digit check.
                if (ev->ctlId == kLtName) break;
                // The digit check runs first, so the ranges are not searched again for an entry
                // that was just undone.
                if (FnDigitsChanged(ev->ctl, max) && (ev->ctlId == kKernel || ev->ctlId == kWhite || ev->ctlId == kIccSet))
                    refreshRanges(dlg);
                break;
            }
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId == kGenerate) {
                char kernel = 0, set[8];
                // All checks come before the note and the progress text, so a refusal leaves the
                // buttons visible. The kernel and set obtained here serve as checks; the
                // generation itself takes its values from the template.
                if (!kernelOf(dlg, &kernel)) break;
                if (!checkStart(dlg, loginFields(), d->lsnFrom, d->lsnTo)) break;
                if (!checkStart(dlg, selectFields(), d->ssnFrom, d->ssnTo)) break;
                if (!iccSetOf(dlg, set)) break;
                note(3275);
                FnShowProgress(dlg, 5, 0);
                const int rc = FnGenSessionKeys(dlg, d);
                FnShowProgress(dlg, 5, 1);
                if (rc != 0) error(3276, d->error);
                else note(3277);
            } else if (ev->ctlId == kSend) {
                char kernel = 0, set[8];
                if (!kernelOf(dlg, &kernel) || !iccSetOf(dlg, set)) break;
                FnShowProgress(dlg, 6, 0);
                const int rc = FnSendSessKeyPreload(dlg, d);
                // Restores the buttons before the result is shown, on success and on failure
                // alike.
                FnShowProgress(dlg, 6, 1);
                if (rc != 0) error(3278, d->error);
                else note(3279);
            } else if (ev->ctlId == kCancel || ev->ctlId == kHiddenCancel) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == kHelp) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        case GK_E_DESTROY: FnForgetFields(dlg); break;
        default: break;
    }
    return 0;
}
