// The FIN messages of the send queues toward the engine: which entry and
// queue are served, how a message is taken, numbered with the next ISN,
// checked, authenticated, given its trailers, recorded for its
// acknowledgement and written; and the output acknowledgements waiting for an
// entry. Also the acknowledgement areas of the entries.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "gpa.h"
#include "msgfrmts/ctldata.h"
#include "rdx/sqlcode.h"
#include "usereqs/catalog.h"
#include "usereqs/checksum.h"
#include "usereqs/codepage.h"
#include "usereqs/fjkautp.h"
#include "usereqs/keys.h"

namespace {

// takeNext routes a longer text away with message 9994 instead of handing it to prepare.
constexpr size_t kMaxSendText = 10820;
constexpr int kTakeTries = 5;

// The table holds queue names as eight blank-padded characters, possibly without a terminator, so
// strnlen bounds the read. An all-blank name becomes empty, which fromQueue takes as "no queue of
// this kind".
std::string trimmedQueue(const char* q8) {
    std::string q(q8, strnlen(q8, 8));
    while (!q.empty() && q.back() == ' ') q.pop_back();
    return q;
}

// The nesting end of the block that opens at start ("{"), or npos.
size_t closingBrace(const std::string& t, size_t start) {
    // Counts nesting, so inner trailers do not end the search: for "{5:{CHK:1}}" from 0 the brace
    // at 9 brings the depth to 1 and the one at 10 brings it to 0, so 10 is returned.
    int depth = 0;
    for (size_t i = start; i < t.size(); ++i) {
        if (t[i] == '{') ++depth;
        else if (t[i] == '}' && --depth == 0) return i;
    }
    return std::string::npos;
}

void putAck(const std::string& text) {
    // The field is blank-filled first, so a short text leaves nothing of an earlier
    // acknowledgement behind; a longer one is cut to the field.
    std::memset(g.work_ack, ' ', sizeof g.work_ack);
    std::memcpy(g.work_ack, text.data(), std::min(text.size(), sizeof g.work_ack));
}

// A message that failed a check: its ack field gets the text and the routing
// rules of its queue move it away.
void rejectTaken(int number, const OpIns& ins, const char* queue) {
    // Number 0 means that the caller has already filled the ack field, as prepare does with the
    // result of gpaFinCheck; that text must not be overwritten.
    if (number) {
        putAck(gpaFormat(number, ins));
        gpaMessage(number, ins);
    }
    // gpaMessageCycle reads this flag and ends the cycle without writing a record. The update
    // stores the ack text in the queue before the route request is made.
    g.reject = true;
    qUpdate(queue);
    qRoute(queue);
}

// An LT entry and an application entry can both carry messages. Besides being open, the entry
// needs recovery word 2 or 4; word 4 is turned into word 5 by the first record sent.
bool openForMessages(const lttentry_s* e) {
    return (e->is_lt || e->is_ap) && e->lsst[L_OPEN] && (e->recovery_words[2] || e->recovery_words[4]);
}

// The first output acknowledgement of the entry into the engine record.
bool sendOutputAck(lttentry_s* e) {
    // The area osna_p is a row of OSNA_SLOT-byte slots filled from the front, and osna_p_next is
    // the byte offset behind the last one in use. Less than one slot in use, or a count of zero,
    // means that nothing waits.
    AckAreas* a = gpaAreas(e);
    if (!a || e->osno <= 0 || e->osna_p_next < OSNA_SLOT) return false;
    int16_t block = 0;
    // A slot begins with a two-byte length that includes the four-byte block head. A value of 60
    // therefore means 56 bytes of text from offset 4, while data_len keeps the full 60.
    std::memcpy(&block, a->osna_p.data(), 2);
    fjkdint_s* r = g.eng_rec;
    std::memset(r, 0, FJK_DINT_HEADER);
    r->buf_len = FJK_DINT_SIZE;
    r->max_data_len = FJK_DINT_MAX_DATA;
    r->ack_flags = 1;
    std::memcpy(r->data, a->osna_p.data() + 4, static_cast<size_t>(block - 4));
    r->data_len = block;
    std::memcpy(r->name2, lttName20(e), 20);
    // The count, the moved slots and the byte offset must change together: the next
    // acknowledgement comes to the front, the freed last slot is zeroed, and the offset drops by
    // one slot.
    --e->osno;
    std::memmove(a->osna_p.data(), a->osna_p.data() + OSNA_SLOT, a->osna_p.size() - OSNA_SLOT);
    std::memset(a->osna_p.data() + a->osna_p.size() - OSNA_SLOT, 0, OSNA_SLOT);
    e->osna_p_next -= OSNA_SLOT;
    return true;
}

// Whether the BIC8 of the header belongs to the entry; the matching entry's
// name gives the LT code.
const lttentry_s* addressOwner(int index, const std::string& t) {
    // The eight characters at offset 6 are compared, without the ninth, the LT code, which prepare
    // then fills in from the entry found. The entry itself is tried before the rest of its LT
    // group. The text must already be known to reach past offset 13.
    const int lt = lttOwnerLt(index);
    auto matches = [&](const lttentry_s* x) { return std::memcmp(t.data() + 6, x->lt_name, 8) == 0; };
    if (matches(lttEntry(index))) return lttEntry(index);
    if (lt >= 0) {
        for (int k = lt; k < lttGroupEnd(lt); ++k)
            if (matches(lttEntry(k))) return lttEntry(k);
    }
    return nullptr;
}

// Prepares the message taken from queue for entry e in the engine record.
// True when it is to be sent.
bool prepare(lttentry_s* e, const char* queue) {
    // The order matters: form checks, then numbering in the text, authentication, trailers, the
    // engine record, and last the entry's counters. Each refusal returns before the counters are
    // touched, so a rejected message uses up no ISN.
    const int index = lttIndex(e);
    // Queue, MRN and entry time are saved from the request buffer now, because the acknowledgement
    // slot and storePde need them after further queue requests may have reused the buffer.
    std::memcpy(g.work_queue, queue, std::min<size_t>(strlen(queue), 8));
    g.work_queue[std::min<size_t>(strlen(queue), 8)] = 0;
    std::memcpy(g.work_mrn, g.qbuf->mrn, 16);
    std::memcpy(g.work_time, g.qbuf->queuetime, 26);
    // Set for a rejected message too, so that gpaMessageCycle stops its scan: at most one message
    // is prepared per cycle, whatever its outcome.
    g.built = true;
    std::string& t = g.work_text;
    OpIns ins;
    ins.lt = e->lt_name;
    ins.ap = e->ap_name;
    // Offset 32 is the direction letter of block 2: the basic header takes 29 characters (0 to 28)
    // and "{2:" takes 29 to 31. A text too short to have it falls to the length check below.
    if (t.size() > 32 && t[32] != 'I') {
        rejectTaken(9971, ins, queue);
        return false;
    }
    // 48 characters reach the end of the receiver address, which stands at 36 to 47; the fixed
    // offsets used from here on depend on this.
    if (t.size() < 48 || t.compare(0, 3, "{1:") != 0) {
        rejectTaken(9988, ins, queue);
        return false;
    }
    // The next ISN goes into a local first. Session number and ISN have fixed places in the basic
    // header, 18 to 21 and 22 to 27, so the replacements do not change the length.
    char isn[7] = {};
    inc_no(e->nisn, isn);
    t.replace(18, 4, e->session_no, 4);
    t.replace(22, 6, isn, 6);
    // Offset 44 is the ninth character of the receiver address (36 + 8), the place of its LT code.
    if (e->is_ap) t[44] = 'X';
    const char wantedAp = e->is_lt ? 'A' : e->ap_name[0];
    const lttentry_s* owner = addressOwner(index, t);
    if (t[3] != wantedAp || !owner) {
        char address[13] = {};
        std::memcpy(address, t.data() + 6, 12);
        ins.lt = address;
        rejectTaken(9970, ins, queue);
        return false;
    }
    // Offset 14 is the ninth character of the sender address (6 + 8); the owning entry supplies
    // the LT code whatever the stored text had there.
    t[14] = owner->lt_name[8];

    char result[AUTP_MESSAGE_AREA + 1] = {};
    // Authentication is done for the FIN application alone. 99 stands for "no result", and then
    // the ack field stays as it was; 0 and 4 let the message go on, and other codes reject it with
    // the result text as its ack.
    const int rc = e->is_ap && e->ap_name[0] == 'F' ? gpaFinCheck(e, t, result) : 99;
    if (rc != 99) putAck(std::string(result, 128));
    if (rc != 0 && rc != 4 && rc != 99) {
        rejectTaken(0, ins, queue);
        return false;
    }
    // The trailers come after authentication because gpaFinCheck may replace the text, and the
    // checksum must cover the text that is sent. Code 16 is a malformed text, 12 one that became
    // too long for its type.
    if (t.compare(4, 2, "01") == 0) {
        const int trc = gpaTrailers(t);
        if (trc != 0) {
            rejectTaken(trc == 16 ? 9988 : 9994, ins, queue);
            return false;
        }
    }

    fjkdint_s* r = g.eng_rec;
    std::memset(r, 0, FJK_DINT_HEADER);
    r->buf_len = FJK_DINT_SIZE;
    r->max_data_len = FJK_DINT_MAX_DATA;
    r->ack_flags = 1;
    std::memcpy(r->data, t.data(), t.size());
    // data_len includes the four-byte block head, so a text of 500 characters gives 504.
    r->data_len = static_cast<int16_t>(t.size() + 4);
    std::memcpy(r->name2, lttName20(e), 20);

    AckAreas* a = gpaAreas(e);
    if (a) {
        // ack_next counts in steps of 77 per slot, so 154 means that two slots are taken and slot
        // 2 is the next. The area has one slot per message of the window; when none is left,
        // nothing is recorded.
        const int slot = e->ack_next / 77;
        if (slot < static_cast<int>(a->acks.size())) {
            AckSlot& s = a->acks[slot];
            s = AckSlot{};
            // Entry numbers in the slots start at 1, one above the table index.
            s.entry = index + 1;
            std::memset(s.queue, ' ', 8);
            std::memcpy(s.queue, queue, std::min<size_t>(strlen(queue), 8));
            std::memcpy(s.mrn, g.work_mrn, 16);
            std::memcpy(s.entry_time, g.work_time, 26);
            std::memcpy(s.session, e->session_no, 4);
            std::memcpy(s.isn, isn, 6);
            // The answer timer runs only while gpaltcdc is 0, the same condition that the control
            // records use.
            if (g.gpaltcdc == 0) gpaStamp(g.gpackint, s.expiry);
            e->ack_next += 77;
        }
    }
    // Only now is the number taken for good. isno counts toward the window that fromQueue checks
    // before it takes another message.
    std::memcpy(e->nisn, isn, 6);
    std::memcpy(e->last_isn, isn, 6);
    ++e->isno;
    return true;
}

// The stored copy gets the PDE trailer: a later replay sends it as a
// possible duplicate.
void storePde() {
    std::string& t = g.work_text;
    // Messages of other services than 01 are left without a trailer.
    if (t.size() < 28 || t.compare(4, 2, "01") != 0) return;
    size_t b5 = t.find("{5:");
    size_t close = b5 == std::string::npos ? std::string::npos : closingBrace(t, b5);
    // Without a complete block 5 an empty "{5:}" is appended, and its last character becomes the
    // place to insert at.
    if (close == std::string::npos) {
        t += "{5:}";
        close = t.size() - 1;
    }
    const time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char stamp[64];
    // Ten digits: hour and minute, then year, month and day with two digits each.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_year % 100,
                  tm.tm_mon + 1, tm.tm_mday);
    // Trailer name, time, sender address, session and ISN give 5 + 10 + 12 + 4 + 6 + 1 = 38
    // characters, the length that gpaRemovePde cuts out. A change here must be made there too.
    const std::string pde = "{PDE:" + std::string(stamp, 10) + t.substr(6, 12) + t.substr(18, 4) + t.substr(22, 6) + "}";
    // The engine record was filled from the text earlier, in prepare, so the trailer reaches the
    // queue copy but not the message now going out.
    t.insert(close, pde);
    qUpdate(g.work_queue);
}

// Takes the next message of queue q for entry e (up to five tries).
bool takeNext(lttentry_s* e, int kind, const char* q) {
    for (int attempt = 0; attempt < kTakeTries; ++attempt) {
        const int rc = qGetNext(q, e, kind);
        // An empty queue ends the tries at once. Another nonzero code reaches this place when the
        // message was changed externally; it is reported and the next try reads again.
        if (rc == RDX_SQL_NOT_FOUND) return false;
        if (rc != 0) {
            OpIns ins;
            ins.text = q;
            gpaMessage(9956, ins);
            continue;
        }
        if (g.work_text.size() <= kMaxSendText) return true;
        OpIns ins;
        ins.lt = e->lt_name;
        ins.ap = e->ap_name;
        // An oversized message gets its reason in the ack field and is routed out of the queue, so
        // that the next try finds the message behind it.
        putAck(gpaFormat(9994, ins));
        gpaMessage(9994, ins);
        qRoute(q);
    }
    return false;
}

// The message of queue kind k of entry e, when one is to be taken.
bool fromQueue(lttentry_s* e, int k) {
    // An application selected with N as its first character gets no messages from its queues.
    if (e->is_ap && e->selct[0] == 'N') return false;
    // Once an end or abort is requested or sent, nothing new is started; ltLogout and quits wait
    // until isno is 0.
    if (e->lsst[L_END_REQ] || e->lsst[L_END_SENT] || e->lsst[L_ABORT_REQ] || e->lsst[L_ABORT_SENT]) return false;
    if (e->isno >= e->window) return false;
    // The entry's flag is turned into the general request, which qGetNext passes on as QMGT_RESET
    // and then clears.
    if (e->reset_flag[k]) {
        e->reset_flag[k] = 0;
        g.reset_request = true;
    }
    // qGetNext raises the counter to 1 when the queue is empty. The next ten passes are skipped
    // while it climbs from 1 to 11; the one after sets it to 0 and reads again. gpaQueueArrived
    // ends the pause early.
    if (e->skip_count[k] >= 1 && e->skip_count[k] <= 10) {
        ++e->skip_count[k];
        return false;
    }
    e->skip_count[k] = 0;
    const std::string q = trimmedQueue(e->snd_queue[k]);
    if (q.empty()) return false;
    // qGetNext numbers the queue kinds from 1 to 4, here they run from 0 to 3.
    if (!takeNext(e, k + 1, q.c_str())) return false;
    return prepare(e, q.c_str());
}

}  // namespace

// ack_table is just a mark that areas exist; the storage itself is in g.areas under the entry's
// index. Callers must handle null, and a pointer must not be kept past gpaFreeAreas.
AckAreas* gpaAreas(const lttentry_s* e) {
    if (!e->ack_table) return nullptr;
    auto it = g.areas.find(lttIndex(e));
    return it == g.areas.end() ? nullptr : &it->second;
}

bool gpaAllocateAreas(lttentry_s* e) {
    // A window of zero or less still gets one slot. Allocating again for the same entry empties
    // its areas, so earlier waiting acknowledgements are dropped.
    const int window = e->window > 0 ? e->window : 1;
    AckAreas& a = g.areas[lttIndex(e)];
    a.acks.assign(static_cast<size_t>(window), AckSlot{});
    a.osna_p.assign(static_cast<size_t>(window) * OSNA_SLOT, 0);
    a.osna_s.assign(static_cast<size_t>(window) * OSNA_SLOT, 0);
    e->ack_table = e->osna_p = e->osna_s = 1;
    e->ack_next = e->osna_p_next = e->osna_s_next = 0;
    return true;
}

void gpaFreeAreas(lttentry_s* e) {
    // The marks and offsets are cleared with the storage, so that gpaAreas answers null and no old
    // offset is used on a later allocation.
    g.areas.erase(lttIndex(e));
    e->ack_table = e->osna_p = e->osna_s = 0;
    e->ack_next = e->osna_p_next = e->osna_s_next = 0;
}

AckSlot* gpaOldestSlot(lttentry_s* e) {
    AckAreas* a = gpaAreas(e);
    // prepare adds new slots at the end, so slot 0 is the oldest. An offset below 77 means that no
    // slot is in use.
    if (!a || e->ack_next < 77 || a->acks.empty()) return nullptr;
    return &a->acks[0];
}

size_t gpaBlock4End(const std::string& t) {
    const size_t b4 = t.find("{4:");
    if (b4 == std::string::npos) return std::string::npos;
    // A text block with fields ends at its "\r\n-}" line, so braces inside the text do not matter;
    // other blocks are matched by nesting. The result is the offset behind the block: for
    // "{4:\r\n:20:A\r\n-}" the end mark is found at 10 and 14 is returned.
    if (t.compare(b4 + 3, 3, "\r\n:") == 0) {
        const size_t end = t.find("\r\n-}", b4);
        return end == std::string::npos ? end : end + 4;
    }
    const size_t close = closingBrace(t, b4);
    return close == std::string::npos ? close : close + 1;
}

int gpaChecksum(const std::string& t, bool input, std::string& sum) {
    const size_t end = gpaBlock4End(t);
    if (end == std::string::npos || t.size() < 48) return 16;
    const size_t b4 = t.find("{4:");
    // The checksum covers a 12-character address followed by block 4. For an input message it is
    // the receiver's, at offset 36, otherwise the address of the basic header, at 6. Its LT code
    // is set to X, so the code does not influence the sum.
    std::string in = t.substr(input ? 36 : 6, 12);
    in[8] = 'X';
    in += t.substr(b4, end - b4);
    // The checksum function gets a block: a length at offset 4 that includes four bytes of head,
    // and the EBCDIC text from offset 8. A block 4 of 100 characters gives 112 bytes of text and a
    // length of 116.
    std::vector<char> d(8 + in.size(), 0);
    const int16_t block = static_cast<int16_t>(in.size() + 4);
    std::memcpy(d.data() + 4, &block, 2);
    mematoe(d.data() + 8, in.data(), in.size());
    char out[12];
    fjkcsum(d.data(), out);
    memetoa(out, out, 12);
    sum.assign(out, 12);
    return 0;
}

int gpaTrailers(std::string& t) {
    std::string sum;
    // Returns 0, 16 when the structure cannot be followed, or 12 when the text exceeds the maximum
    // for the message type at offsets 33 to 35. The text may already be changed when 12 is
    // returned.
    if (gpaChecksum(t, true, sum) != 0) return 16;
    const size_t end4 = gpaBlock4End(t);
    const int maxLength = tpz_set_max_len(t.substr(33, 3).c_str());
    // The search starts behind block 4, so that "{CHK:" within the message text is not taken for
    // the trailer.
    size_t chk = t.find("{CHK:", end4);
    if (chk != std::string::npos) {
        // The trailer's own value, whatever its length, takes the checksum;
        // what follows it stays as it was.
        const size_t close = t.find('}', chk + 5);
        if (close == std::string::npos) return 16;
        t.replace(chk + 5, close - chk - 5, sum);
    } else {
        size_t b5 = t.find("{5:", end4);
        if (b5 == std::string::npos) {
            b5 = t.size();
            t += "{5:}";
        }
        const size_t close = closingBrace(t, b5);
        if (close == std::string::npos) return 16;
        // The new trailer starts where the closing brace of block 5 was, so in both branches chk
        // points at "{CHK:".
        chk = close;
        t.insert(close, "{CHK:" + sum + "}");
    }
    if (static_cast<int>(t.size()) > maxLength) return 12;
    // Offset 13 is the eighth character of the sender address; 0 there marks test and training.
    // The checksum trailer takes 5 + 12 + 1 = 18 characters, so chk + 18 is the place right behind
    // it.
    if (t[13] == '0' && t.compare(chk + 18, 6, "{TNG:}") != 0) {
        t.insert(chk + 18, "{TNG:}");
        // The six added characters can exceed a limit that was still kept before, hence the second
        // check.
        if (static_cast<int>(t.size()) > maxLength) return 12;
    }
    return 0;
}

bool gpaRemovePde(std::string& t) {
    // The search runs backward from 20 characters before the end and finds the last trailer
    // starting there or earlier. 38 characters are removed, the length that storePde builds, or
    // fewer where the text ends sooner.
    const size_t from = t.size() > 20 ? t.size() - 20 : 0;
    const size_t at = t.rfind("{PDE:", from);
    if (at == std::string::npos) return false;
    t.erase(at, std::min<size_t>(38, t.size() - at));
    return true;
}

int gpaFinCheck(lttentry_s* e, std::string& t, char* result) {
    std::memset(result, ' ', AUTP_MESSAGE_AREA);
    const bool fin01 = t.size() >= 6 && t.compare(4, 2, "01") == 0;
    int rc = 4;
    // 4 means that the message goes without authentication, 8 that the entry is not open. The
    // library is called just for an 01 message whose entry has recovery word 1 clear; otherwise
    // the preset 4 remains.
    if (e->no_auth || !lttActive(e)) {
        rc = 4;
    } else if (!e->lsst[L_OPEN]) {
        rc = 8;
    } else if (!e->recovery_words[1] && fin01) {
        static char buffer[FJK_DINT_DATA_SIZE];
        uint16_t size = sizeof buffer;
        uint16_t length = static_cast<uint16_t>(std::min(t.size(), sizeof buffer));
        std::memcpy(buffer, t.data(), length);
        // 99 is preset to show whether the library gave a status; if it is still there, the text
        // stays unchanged and the caller ignores the result area.
        int16_t status = 99;
        rc = fjkautp(&size, &length, buffer, &status, 0, result);
        if (status == 99) return 99;
        // The library works in the buffer and can change the length, so text and length are both
        // taken back.
        t.assign(buffer, length);
    }
    if (rc == 4 && fin01) {
        // The text's inserts are printf-style, as for the authentication
        // library that writes it too. The correspondent is the receiver of
        // an input message, the sender (of the MIR) of an output message.
        char lt[10] = {}, bic[13] = {};
        std::memcpy(lt, e->lt_name, 9);
        // In an output message the sender address follows the direction, type, four-digit time and
        // six-digit date: 32 + 1 + 3 + 4 + 6 = 46. In an input message the receiver follows the
        // type directly, at 36.
        const size_t from = t.size() > 32 && t[32] == 'O' ? 46 : 36;
        if (t.size() >= from + 12) std::memcpy(bic, t.data() + from, 12);
        const char* inserts[2] = {lt, bic};
        char m[800];
        get_msg9(9982, inserts, 2, m);
        std::memset(result, ' ', 128);
        std::memcpy(result, m, std::min<size_t>(strnlen(m, sizeof m), 128));
    }
    // The second half holds the result of the PAC step.
    if (std::memcmp(result + 128, "TPZ9128", 7) == 0 && std::memcmp(result, "TPZ9128", 7) != 0)
        std::memcpy(result, result + 128, 128);
    // A trailer that is absent or has no closing brace leaves its field zeroed. What is found goes
    // with the queue buffer, in txt5.
    SWIFT trailers{};
    auto trailer = [&](const char* tag, char* into) {
        const size_t at = t.find(tag);
        if (at == std::string::npos) return;
        const size_t close = t.find('}', at);
        if (close == std::string::npos) return;
        std::memcpy(into, t.data() + at, std::min<size_t>(close + 1 - at, 127));
    };
    trailer("{MAC:", trailers.mac);
    trailer("{PAC:", trailers.pac);
    QRXWriteSwift16(reinterpret_cast<BUFSWIFT*>(g.qbuf->txt5), &trailers);
    return rc;
}

void gpaQueueArrived(const char* queue) {
    for (int i = 0; i < g.n; ++i) {
        lttentry_s* e = lttEntry(i);
        // Several entries can share a queue, and one entry can name it more than once, so the
        // search does not stop at the first match.
        for (int k = 0; k < 4; ++k)
            if (trimmedQueue(e->snd_queue[k]) == queue) e->skip_count[k] = 0;
    }
}

bool gpaMessageCycle() {
    // Both flags are set again by prepare and rejectTaken; a value left from the cycle before
    // would stop the scan or suppress the write.
    g.built = false;
    g.reject = false;
    // gpaWriteOsiMsg lowers the window with each record written; at zero no message is taken from
    // a queue.
    if (g.msg_window <= 0) return false;
    if (g.stage != Stage::Up && g.stage != Stage::Resuming) return false;
    if (g.n == 0) return false;
    bool prepared = false;
    // Kind is the outer loop, so kind 0 of all entries is tried before kind 1 of any. Entries are
    // taken in turn: with three entries and next_entry 2 the order is 2, 0, 1.
    for (int k = 0; k < 4 && !g.built; ++k) {
        for (int step = 0; step < g.n && !g.built; ++step) {
            const int i = (g.next_entry + step) % g.n;
            lttentry_s* e = lttEntry(i);
            if (!openForMessages(e) || e->tx_pending) continue;
            // A waiting output acknowledgement goes before a message of the same entry.
            if (sendOutputAck(e)) {
                g.built = true;
            } else if (fromQueue(e, k)) {
                prepared = true;
            }
            if (!g.built) continue;
            // A rejected message leaves the entry free to send again, but the turn passes to the
            // next entry all the same.
            if (!g.reject) {
                e->tx_pending = 1;
                // The first record after a resumption moves the entry from word 4 to word 5, so
                // that the notice appears once.
                if (e->recovery_words[4]) {
                    e->recovery_words[4] = 0;
                    e->recovery_words[5] = 1;
                    OpIns ins;
                    ins.lt = e->lt_name;
                    ins.ap = e->ap_name;
                    gpaMessage(e->is_lt ? 9948 : 9949, ins);
                }
            }
            g.next_entry = (i + 1) % g.n;
        }
    }
    if (!g.built || g.reject) return false;
    // This must come before the write: gpaWriteOsiMsg replaces the working text and its logging
    // reuses the text of the queue buffer, while storePde needs both as prepare left them.
    if (prepared) storePde();
    // A null queue keeps the record from being stored as a new message: a queued one is already in
    // its queue.
    gpaWriteOsiMsg(nullptr, nullptr, false, nullptr);
    return true;
}
