// The queue trace: one program trace entry of "QMGT_" for every attach, detach
// and request a program makes through the client library, at the level the
// system data set (offset 33 of control table 2: 0 none, 1 small, 2 large).
// Lines of an entry are separated by "\r\n"; the field lists break theirs with
// "\n\r" before 80 characters.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "ctltabls/ctltabls.h"
#include "qintern.h"
#include "qmanager/qchecks.h"
#include "qmanager/qmanager.h"
#include "qtracetext.h"

namespace {

using qmanager::kComponent;
using qmanager::kModuleChecks;

constexpr size_t kSysDataTraceOffset = 33;
constexpr size_t kLineWidth = 80;
// requestLevel reads the level by raw offset and copiedLevel by member name; if the member moves,
// the build stops here instead of the two reading different bytes.
static_assert(offsetof(BTSysData, queueTraceLevel) == kSysDataTraceOffset);

// The address of the system data, asked for once per process; forgotten when a
// read fails, so that the next request asks again.
const unsigned char* sysData = nullptr;

// Takes the array size from the type, so it works on array members only, not on pointers. A field
// filled to its last byte needs no closing zero: strnlen stops at N, and 8 characters in a char[8]
// come back whole.
template <size_t N>
std::string text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The level through the kept table address; -1 after a failure (traced).
int requestLevel(const char* module) {
    // A failed lookup leaves the pointer null, so the next request comes through here again; after
    // a success this branch is never entered again.
    if (sysData == nullptr) {
        void* address = nullptr;
        RCODES rc{};
        uint16_t code = BTGetTablePtr(TID_SYSDATA, &address, &rc);
        if (code != 0 || address == nullptr) {
            char message[64];
            // The code is left-justified in six columns, so 12 gives "Error 12    BTAccess for
            // trace level".
            std::snprintf(message, sizeof message, "Error %-6uBTAccess for trace level", static_cast<unsigned>(code));
            fill_if_error(QMGT_RC_WARNING, QMGT_RS_TRACE_LEVEL, code, 0, 0, module, "get_trace_level", message,
                          nullptr, __FILE__, __LINE__);
            return -1;
        }
        sysData = static_cast<const unsigned char*>(address);
    }
    int16_t level = 0;
    // Offset 33 is odd, so the two bytes are copied rather than read through an int16_t pointer,
    // which would be misaligned. They are fetched anew at each call, as only the address is kept.
    std::memcpy(&level, sysData + kSysDataTraceOffset, sizeof level);
    return level;
}

// The level from a copy of the system data; -1 after a failure, whose code goes
// into bt_rc of ca (the result of the call is not changed).
int copiedLevel(const char* function, QMGTCA* ca) {
    // Attach and detach take this way: it fetches the record afresh at each call and touches
    // neither sysData nor any other shared state.
    BTSysData sys{};
    RCODES rc{};
    const uint16_t record = 1;
    uint16_t code = BTAccess(TID_SYSDATA, &sys, 0, &record, &rc);
    if (code != 0) {
        if (ca != nullptr) ca->bt_rc = code;
        char message[64];
        std::snprintf(message, sizeof message, "%-6uBTAccess for trace level", static_cast<unsigned>(code));
        fill_if_error(QMGT_RC_WARNING, QMGT_RS_TRACE_LEVEL, 0, 0, 0, kModuleChecks, function, message, nullptr,
                      __FILE__, __LINE__);
        return -1;
    }
    return static_cast<int16_t>(sys.queueTraceLevel);
}

// The entry is passed as a C string and would end at its first zero byte. The field values are all
// cut with strnlen, so none of them brings one in.
void write(const char* module, const std::string& entry) {
    QRXProgTrace(kComponent, 1, module, "queue_trace", "", 0, 0, __FILE__, __LINE__, entry.c_str());
}

// "process= NAME" padded with pad up to a name width of 8, around two blanks:
// blanks follow the name in a request entry, dots precede them in the others.
std::string header(const char* requester, bool request) {
    // The requester arrives as a plain pointer, so the bound has to come from the member's own
    // size. "ABC" gives "process= ABC" and then seven blanks in a request entry, or five dots and
    // two blanks in the others.
    std::string name(requester, strnlen(requester, sizeof(QMGTCA::requester)));
    // The size test also protects the subtraction: for a name longer than 8, 8 - size() would wrap
    // to a huge unsigned count.
    std::string pad = name.size() < 8 ? std::string(8 - name.size(), request ? ' ' : '.') : "";
    return "process= " + name + (request ? "  " + pad : pad + "  ");
}

// UPDATE, DELETE, FREE and the invalid text end in two blanks because inputPart may return nothing
// for them, and the return code then follows on the same line. For the others inputPart starts
// with a line break.
const char* requestText(uint16_t request) {
    switch (request) {
        case QMGT_READ: return "request= QMGT_READ";
        case QMGT_READNEXT: return "request= QMGT_READNEXT";
        case QMGT_READPREVIOUS: return "request= QMGT_READPREVIOUS";
        case QMGT_GET: return "request= QMGT_GET";
        case QMGT_GETNEXT: return "request= QMGT_GETNEXT";
        case QMGT_GETPREVIOUS: return "request= QMGT_GETPREVIOUS";
        case QMGT_PUT: return "request= QMGT_PUT";
        case QMGT_MPUT: return "request= QMGT_MPUT";
        case QMGT_ROUTE: return "request= QMGT_ROUTE";
        case QMGT_UPDATE: return "request= QMGT_UPDATE  ";
        case QMGT_DELETE: return "request= QMGT_DELETE  ";
        case QMGT_FREE: return "request= QMGT_FREE  ";
        case QMGT_STATUS: return "request= QMGT_STATUS";
        case QMGT_GETMRN: return "request= QMGT_GETMRN";
        default: return "request= invalid  ";
    }
}

// The caller chooses what an unknown option shows: inputPart passes an empty string for READ and
// GET, and "invalid" for UPDATE.
const char* groupOption(uint16_t option, const char* other) {
    switch (option) {
        case QMGT_NULL: return "NULL";
        case QMGT_TEXT: return "QMGT_TEXT";
        case QMGT_TRACE: return "QMGT_TRACE";
        case QMGT_C_TRACE: return "QMGT_C_TRACE";
        case QMGT_KEYS: return "QMGT_KEYS";
        default: return other;
    }
}

const char* readNext(uint16_t next) {
    switch (next) {
        case QMGT_NULL: return "NULL";
        case QMGT_NEXT: return "QMGT_NEXT";
        case QMGT_RESET: return "QMGT_RESET";
        case QMGT_NEXT_RES: return "QMGT_NEXT_RES";
        default: return "";
    }
}

// Gives the value for the "key= " label and then, on a new line, the fields that this kind of key
// searches by; the kinds ending in Q add the queue. An unknown kind gives an empty string, so the
// label stands alone.
std::string key(const QMGTBUF& b) {
    const std::string queues = "  queue= " + text(b.queues);
    switch (b.key_kind) {
        case QMGT_MRN: return "QMGT_MRN\r\nmrn= " + text(b.mrn);
        case QMGT_MRNQ: return "QMGT_MRNQ\r\nmrn= " + text(b.mrn) + queues;
        case QMGT_KEY1: return "QMGT_KEY1\r\nkey1= " + text(b.key1);
        case QMGT_KEY1Q: return "QMGT_KEY1Q\r\nkey1= " + text(b.key1) + queues;
        case QMGT_KEY2: return "QMGT_KEY2\r\nkey2= " + text(b.key2);
        case QMGT_KEY2Q: return "QMGT_KEY2Q\r\nkey2= " + text(b.key2) + queues;
        case QMGT_KEY3: return "QMGT_KEY3\r\nkey3= " + text(b.key3);
        case QMGT_KEY3Q: return "QMGT_KEY3Q\r\nkey3= " + text(b.key3) + queues;
        case QMGT_PRIMKEYQ:
            return "QMGT_PRIMKEYQ\r\nmrn= " + text(b.mrn) + "  entry= " + text(b.createtime) + queues;
        default: return "";
    }
}

// What the program asked for. Every non-empty result begins with a line break after the request
// name and ends in blanks or another break, so that codes() can be appended directly.
std::string inputPart(const QMGTBUF& b, const char* sourceQueue) {
    const std::string mrnAndTime = "\r\nmrn= " + text(b.mrn) + "  createtime= " + text(b.createtime);
    switch (b.request) {
        case QMGT_READ:
        case QMGT_GET:
            return std::string("\r\noption= ") + groupOption(b.option, "") + "  next= " + readNext(b.next) +
                   "  key= " + key(b) + "\r\n";
        case QMGT_READNEXT:
        case QMGT_READPREVIOUS:
        case QMGT_GETNEXT:
        case QMGT_GETPREVIOUS:
            // Only a reset is told apart here; whatever else next holds is shown as NULL, unlike
            // in readNext.
            return "\r\nqueue= " + text(b.queues) + "  next= " + (b.next == QMGT_RESET ? "QMGT_RESET" : "NULL") + "  ";
        case QMGT_PUT:
        case QMGT_MPUT: {
            const char* option = b.option == QMGT_NULL ? "NULL" : b.option == QMGT_AUTODEL ? "QMGT_AUTODEL" : "invalid";
            const char* next = b.next == QMGT_NULL ? "NULL" : b.next == QMGT_NO_UPDATE ? "QMGT_NO_UPDATE" : "invalid";
            return std::string("\r\noption= ") + option + "  next= " + next + "  queue(s)= " + text(b.queues) + "  ";
        }
        case QMGT_ROUTE:
            // A std::string must not be built from a null pointer, so a missing source queue
            // becomes an empty name.
            return "\r\nsource queue= " + std::string(sourceQueue ? sourceQueue : "") + "  ";
        case QMGT_UPDATE:
            // Without a pipe the entry carries no message identification, and the return code
            // comes right after the request name. DELETE and FREE do the same.
            if (b.qmgtca.reason == QMGT_RS_NO_PIPE) return "";
            return mrnAndTime + "\r\noption= " + groupOption(b.option, "invalid") + "  ";
        case QMGT_DELETE:
        case QMGT_FREE:
            if (b.qmgtca.reason == QMGT_RS_NO_PIPE) return "";
            return mrnAndTime + "\r\n";
        case QMGT_STATUS: return "\r\nqueue= " + text(b.queues) + "  ";
        case QMGT_GETMRN: return "\r\n";
        default: return "";
    }
}

// With rc 0 this is just "return= 0  ". From 1 up the reason is always added, but each further
// code only when it is not zero. The router's code is for request entries; attach and detach pass
// false.
std::string codes(const QMGTCA& ca, bool router) {
    std::string s = "return= " + std::to_string(ca.rc) + "  ";
    if (ca.rc > 0) {
        s += "reason= " + std::to_string(ca.reason) + "  ";
        if (ca.dos_rc != 0) s += "Dos= " + std::to_string(ca.dos_rc) + "  ";
        if (ca.sql_code != 0) s += "Sql= " + std::to_string(ca.sql_code) + "  ";
        if (router && ca.router_rc != 0) s += "Router= " + std::to_string(ca.router_rc) + "  ";
        if (ca.quorvel_rc != 0) s += "Quorvel= " + std::to_string(ca.quorvel_rc);
    }
    return s;
}

// A range test: it relies on the READ and GET request codes lying together, from QMGT_READ to
// QMGT_GETPREVIOUS, with no other request between them.
bool isReadOrGet(uint16_t r) { return r >= QMGT_READ && r <= QMGT_GETPREVIOUS; }

// What the request gave back, appended straight after codes(). An error, or a read or get that
// found no more messages, yields nothing, as the output fields then hold no result to show.
std::string results(const QMGTBUF& b) {
    const QMGTCA& ca = b.qmgtca;
    if (ca.rc >= QMGT_RC_ERROR) return "";
    if (isReadOrGet(b.request) && ca.reason == QMGT_RS_NO_MORE_MESSAGES) return "";
    const std::string more = "more-data= " + std::to_string(ca.more_data);
    switch (b.request) {
        case QMGT_READ:
        case QMGT_GET:
            // For these key kinds inputPart has already printed the mrn as part of the key, so
            // only the createtime is added. A search by key1, key2 or key3 also shows the mrn it
            // found.
            if (b.key_kind == QMGT_MRN || b.key_kind == QMGT_MRNQ || b.key_kind == QMGT_PRIMKEYQ)
                return more + "  createtime= " + text(b.createtime);
            return more + "\r\nmrn= " + text(b.mrn) + "  createtime= " + text(b.createtime);
        case QMGT_READNEXT:
        case QMGT_READPREVIOUS:
        case QMGT_GETNEXT:
        case QMGT_GETPREVIOUS:
            return more + "  mrn= " + text(b.mrn) + "\r\ncreatetime= " + text(b.createtime) +
                   "  queuetime= " + text(b.queuetime);
        case QMGT_PUT:
        case QMGT_MPUT: return "\r\nmrn= " + text(b.mrn) + "  createtime= " + text(b.createtime);
        case QMGT_ROUTE:
            return "target queue(s)= " + text(b.queues) + "\r\nmrn= " + text(b.mrn) +
                   "  createtime= " + text(b.createtime) + "  ";
        case QMGT_STATUS:
            return "nb-of-msg= " + std::to_string(b.qmgtstat.messages) +
                   "  nb-of-msg-inuse= " + std::to_string(b.qmgtstat.in_use);
        case QMGT_GETMRN: return "mrn= " + text(b.mrn);
        default: return "";
    }
}

// The field lists: items are added on the current line while it stays within
// 80 characters, else after "\n\r" on a new one.
class FieldLists {
public:
    // Appends to the caller's string, which must outlive this object. The column count starts at
    // 0, so the string has to be at the start of a line; fieldLists adds a line break first.
    explicit FieldLists(std::string& out) : out_(out) {}

    // The width counts label, value and trailing blanks. At column 70 an item of 10 stays on the
    // line (80), one of 11 moves to the next. At column 0 nothing breaks, so an item longer than
    // 80 is written whole on its own line.
    void item(const std::string& label, const std::string& value, const char* after = "  ", bool test = true) {
        const std::string s = label + value + after;
        if (test && column_ > 0 && column_ + s.size() > kLineWidth) {
            out_ += "\n\r";
            column_ = 0;
        }
        out_ += s;
        column_ += s.size();
    }
    // An empty field is left out together with its label; item() itself would print the label with
    // nothing behind it.
    void ifSet(const std::string& label, const std::string& value, const char* after = "  ") {
        if (!value.empty()) item(label, value, after);
    }
    // Resetting the column matters as much as the break: otherwise the next item would be measured
    // against the line before.
    void newLine() {
        out_ += "\r\n";
        column_ = 0;
    }

    void keys(const QMGTBUF& b) {
        // The first two keys go on without the width test.
        if (b.key1[0]) item("key1= ", text(b.key1), "  ", false);
        // The untested keys still advance the column, so key3 is measured with them: if they fill
        // 76 columns, even a one-character key3 (9 with label and blanks) goes to a new line.
        if (b.key2[0]) item("key2= ", text(b.key2), "  ", false);
        ifSet("key3= ", text(b.key3));
    }
    void status(const QMGTBUF& b) {
        ifSet("queue= ", text(b.queue));
        ifSet("tid= ", text(b.tid));
        ifSet("sent= ", text(b.sent));
        item("prt= ", std::to_string(b.prt));
    }
    void trace(const QMGTBUF& b) {
        ifSet("truid= ", text(b.truid));
        ifSet("trfun= ", text(b.trfun));
        ifSet("trerr= ", text(b.trerr));
        ifSet("trdat= ", text(b.trdat));
        ifSet("trtim= ", text(b.trtim));
    }
    void control(const QMGTBUF& b) {
        char netw[8];
        // Going through uint16_t keeps a negative value from widening to eight hex digits: -1
        // prints as "ffff", which fits the buffer with its closing zero.
        std::snprintf(netw, sizeof netw, "%x", static_cast<unsigned>(static_cast<uint16_t>(b.netw)));
        item("netw= ", netw, " ");
        ifSet("ok= ", text(b.ok), " ");
        // The ack gets a line of its own and is appended past item(), so it is not counted; the
        // newLine after it sets the column back to 0 for the route.
        if (b.ack[0]) {
            newLine();
            out_ += "ack= " + text(b.ack);
            newLine();
        }
        ifSet("route= ", text(b.route), " ");
        ifSet("comment= ", text(b.comment), " ");
        ifSet("txt1= ", text(b.txt1), " ");
        ifSet("txt2= ", text(b.txt2), " ");
        ifSet("txt3= ", text(b.txt3), " ");
        ifSet("txt4= ", text(b.txt4), " ");
        ifSet("txt5= ", text(b.txt5), " ");
    }
    void messageText(const QMGTBUF& b) {
        // The printed length is the one in the buffer, but the text is limited to QMGT_MAX_TEXT
        // and ends at the first zero byte, so fewer characters than the stated length may follow.
        const size_t n = b.length <= QMGT_MAX_TEXT ? b.length : static_cast<size_t>(QMGT_MAX_TEXT);
        out_ += "\r\nlength= " + std::to_string(b.length) + "\r\ntext= ";
        out_.append(b.text, strnlen(b.text, n));
    }

private:
    std::string& out_;
    size_t column_ = 0;
};

// A put, a route or option 0 shows every group; otherwise the option selects. QMGT_KEYS gives keys
// and status, QMGT_TRACE the trace fields, QMGT_C_TRACE those plus the control fields, and
// QMGT_TEXT the message text alone.
void fieldLists(const QMGTBUF& b, std::string& out) {
    out += "\r\n";
    FieldLists lists(out);
    const bool all = b.request == QMGT_PUT || b.request == QMGT_MPUT || b.request == QMGT_ROUTE || b.option == 0;
    if (all || b.option == QMGT_KEYS) {
        lists.keys(b);
        lists.status(b);
    }
    if (all || b.option == QMGT_TRACE || b.option == QMGT_C_TRACE) lists.trace(b);
    if (all || b.option == QMGT_C_TRACE) lists.control(b);
    if (all || b.option == QMGT_TEXT) lists.messageText(b);
}

// Here named is the one option the call knows: QMGT_SIZE for attach, QMGT_PAUSE for detach. The
// other call's option therefore shows as "invalid".
std::string optionText(uint16_t option, uint16_t named) {
    if (option == QMGT_NULL) return "NULL";
    if (option == named) return named == QMGT_SIZE ? "QMGT_SIZE" : "QMGT_PAUSE";
    return "invalid";
}

}  // namespace

namespace qmanager {

// The parts must be joined in this order, since each relies on the blanks or line break that ends
// the one before. The level only decides about the field lists: a good QMGT_PUT has them at level
// 2 but not at 1.
std::string requestTraceEntry(const QMGTBUF& b, const char* sourceQueue, int level) {
    const QMGTCA& ca = b.qmgtca;
    std::string entry = header(ca.requester, true) + requestText(b.request);
    entry += inputPart(b, sourceQueue);
    entry += codes(ca, true);
    entry += results(b);
    // An empty queue or a message not found counts as failed whatever its return code, because the
    // buffer then holds no message whose fields could be listed.
    const bool failed =
        ca.rc >= QMGT_RC_ERROR || ca.reason == QMGT_RS_NO_MORE_MESSAGES || ca.reason == QMGT_RS_NOT_FOUND;
    if (failed) {
        // A row changed outside the system is shown whole, at any level.
        if (ca.reason == QMGT_RS_CHANGED_EXTERNALLY) {
            entry += "\r\nmrn= " + text(b.mrn) + "  createtime= " + text(b.createtime);
            fieldLists(b, entry);
        }
    } else if (level >= 2 && b.request != QMGT_DELETE && b.request != QMGT_FREE && b.request != QMGT_STATUS &&
               b.request != QMGT_GETMRN) {
        fieldLists(b, entry);
    }
    return entry;
}

std::string attachTraceEntry(uint16_t option, long size, const QMGTCA& ca, long index) {
    std::string entry = header(ca.requester, false) + "request= QMGT_ATTACH  option= " + optionText(option, QMGT_SIZE) +
                        "  size= " + std::to_string(size) + "\r\n" + codes(ca, false);
    // The pipe number is shown only below QMGT_RC_ERROR, so a warning still has it. It follows on
    // the line of the codes.
    if (ca.rc < QMGT_RC_ERROR) entry += "pipe_nb= " + std::to_string(index);
    return entry;
}

std::string detachTraceEntry(uint16_t option, const QMGTCA& ca) {
    return header(ca.requester, false) + "request= QMGT_DETACH  option= " + optionText(option, QMGT_PAUSE) +
           "  \r\n" + codes(ca, false);
}

}  // namespace qmanager

// Called with the finished request, since the entry shows return codes and results. The buffer is
// const: a trace that fails is reported through fill_if_error and leaves the caller's result as it
// was.
void queue_trace(const char* module, const QMGTBUF* buf, const char* sourceQueue) {
    if (buf == nullptr) return;
    const int level = requestLevel(module);
    // Covers both level 0 and the -1 of a failed lookup, so no text is built when tracing is off.
    if (level <= 0) return;
    try {
        write(module, qmanager::requestTraceEntry(*buf, sourceQueue, level));
    } catch (const std::bad_alloc&) {
        fill_if_error(QMGT_RC_ERROR, QMGT_RS_NO_MEMORY, 0, 0, 0, module, "trace_text_alloc",
                      "allocation of trace queue buffer fails", nullptr, __FILE__, __LINE__);
    }
}

void write_attach_trace(uint16_t option, long size, const char* module, QMGTCA* ca, long index) {
    // The null test must come first, as the entry is built from *ca. Reading the level may set
    // bt_rc in it, but then -1 comes back and no entry is written.
    if (ca == nullptr || copiedLevel("write_attach_trace", ca) <= 0) return;
    try {
        write(module, qmanager::attachTraceEntry(option, size, *ca, index));
    } catch (const std::bad_alloc&) {
    }
}

void write_detach_trace(uint16_t option, const char* module, QMGTCA* ca) {
    if (ca == nullptr || copiedLevel("write_detach_trace", ca) <= 0) return;
    try {
        write(module, qmanager::detachTraceEntry(option, *ca));
    } catch (const std::bad_alloc&) {
    }
}
