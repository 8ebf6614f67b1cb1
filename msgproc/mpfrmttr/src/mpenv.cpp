// The current queue buffer, the environment buffers and the three builders of
// the message environment strings.
//
// The fields of the queue buffer come from the queue and need not hold a
// terminating zero, so every value is bounded by its field's width; the widths
// keep the longest data environment (about 2590 bytes) inside its buffer, and
// the writer refuses to pass a buffer's end all the same.
#include "mpfrmttr/mpenv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "msgfrmts/ctldata.h"
#include "qmanager/qmgtbuf.h"

namespace {

constexpr char kComponent[] = "ZUSYS";
constexpr char kModule[] = "MPFRMTTR";
constexpr int kMsgNoMemory = 4002;
constexpr int16_t kNetworkTelex = 3;

// The builders cast txt4 and txt5 to the BUFTELEX and BUFSWIFT layouts and the telex record buffer
// to TELEX. These checks stop the build when a structure outgrows the bytes it is laid over, so
// they have to stay in step with the casts.
static_assert(sizeof(QMGTBUF::txt4) >= sizeof(BUFTELEX));
static_assert(sizeof(QMGTBUF::txt5) >= sizeof(BUFSWIFT));
static_assert(QRX_MP_TELEX_RECORD_SIZE >= sizeof(TELEX));

// The queue buffer is only borrowed: QrxMPSetQmgtBuf stores the pointer and nothing here frees it,
// so it must stay valid while a builder runs. The four areas below belong to this code, from
// QrxMPAllocEnv until QrxMPFreeEnv. Builders return pointers into them, which the next call of the
// same builder overwrites.
QMGTBUF* current = nullptr;
char* dataEnv = nullptr;
char* zlinkEnv = nullptr;
char* telexEnv = nullptr;
char* telexRecord = nullptr;
// Returned by a builder whose area is not allocated, so that the caller gets an empty string
// instead of null. It is static storage and must not be freed.
char noEnvironment[1] = {'\0'};

// The width N is deduced from the array type, so this works on the fields themselves and not on a
// plain pointer. The view points into the field without copying, and a field filled to its last
// byte gives all N characters.
template <size_t N>
std::string_view text(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

// Appends items to a cleared buffer, always leaving its last byte zero.
class EnvWriter {
public:
    // Clearing here means that creating a writer already discards the previous message's
    // environment. The builders create it before they test the current buffer, so with no buffer
    // set the caller reads an empty string and not old values.
    EnvWriter(char* buffer, size_t size) : buffer_(buffer), size_(size) { memset(buffer_, 0, size_); }

    // Tag and separator even when the value is empty.
    void fixed(const char* tag, std::string_view value) {
        // With an empty value the item still takes its place: ":FA0:" and "" give the five tag
        // bytes and one 0xFF byte.
        raw(tag);
        raw(value);
        raw("\xFF");
    }
    // Nothing at all for an empty value.
    void optional(const char* tag, std::string_view value) {
        if (!value.empty()) fixed(tag, value);
    }
    size_t length() const { return length_; }
    void clear() {
        memset(buffer_, 0, size_);
        length_ = 0;
    }

private:
    void raw(std::string_view s) {
        // One byte is held back for the final zero, and length_ never passes size_ - 1, so the
        // subtraction cannot wrap. With size 10 and length 7 there is room for 2 more bytes; once
        // the buffer is full n is 0 and further items are dropped.
        size_t n = std::min(s.size(), size_ - 1 - length_);
        memcpy(buffer_ + length_, s.data(), n);
        length_ += n;
    }
    char* buffer_;
    size_t size_;
    size_t length_ = 0;
};

std::string without(std::string_view s, char drop) {
    std::string out;
    for (char c : s)
        if (c != drop) out += c;
    return out;
}

std::string_view part(std::string_view s, size_t pos, size_t n) {
    // substr throws when pos lies beyond the end, so a short field is answered with an empty view,
    // which optional() then leaves out. A count reaching past the end is cut by substr itself.
    return pos < s.size() ? s.substr(pos, n) : std::string_view();
}

// Takes the pointer by reference and leaves an existing buffer alone, so repeated allocation
// neither leaks nor moves it. The result is written only on failure; one failure therefore
// survives later successes. The new memory is not cleared here, the builders do that.
char* obtain(char*& buffer, size_t size, const char* what, int32_t& result) {
    if (buffer != nullptr) return buffer;
    buffer = static_cast<char*>(malloc(size));
    if (buffer == nullptr) {
        QRXLog(kComponent, 12, 0, "msgcatmain", kMsgNoMemory, QRX_LOG_DIAG, 1, kModule, "QrxMPAllocEnv", what,
               __FILE__, __LINE__, nullptr);
        result = QRX_MP_ENV_NO_MEMORY;
    }
    return buffer;
}

void release(char*& buffer) {
    free(buffer);
    // The null lets a second release pass without effect, makes the builders answer with
    // noEnvironment, and lets obtain() allocate anew.
    buffer = nullptr;
}

}  // namespace

void QrxMPSetQmgtBuf(QMGTBUF* buffer) {
    QRXFuncTrace trace(kComponent, "QrxMPSetQmgtBuf", __FILE__, __LINE__);
    current = buffer;
}

QMGTBUF* QrxMPGetQmgtBuf() {
    QRXFuncTrace trace(kComponent, "QrxMPGetQmgtBuf", __FILE__, __LINE__);
    return current;
}

int32_t QrxMPAllocEnv() {
    QRXFuncTrace trace(kComponent, "QrxMPAllocEnv", __FILE__, __LINE__);
    int32_t result = QRX_MP_ENV_OK;
    // All four are tried even after a failure. Buffers already obtained are kept, so a repeated
    // call tries only the missing ones.
    obtain(dataEnv, QRX_MP_DATA_ENV_SIZE, "data environment", result);
    obtain(zlinkEnv, QRX_MP_ZLINK_ENV_SIZE, "host link environment", result);
    obtain(telexEnv, QRX_MP_TELEX_ENV_SIZE, "telex environment", result);
    obtain(telexRecord, QRX_MP_TELEX_RECORD_SIZE, "telex record", result);
    return result;
}

int32_t QrxMPFreeEnv() {
    QRXFuncTrace trace(kComponent, "QrxMPFreeEnv", __FILE__, __LINE__);
    release(dataEnv);
    release(zlinkEnv);
    release(telexEnv);
    release(telexRecord);
    return QRX_MP_ENV_OK;
}

char* QrxMPMapQmgtToData() {
    QRXFuncTrace trace(kComponent, "QrxMPMapQmgtToData", __FILE__, __LINE__);
    if (dataEnv == nullptr) return noEnvironment;
    EnvWriter env(dataEnv, QRX_MP_DATA_ENV_SIZE);
    if (current == nullptr) return dataEnv;
    const QMGTBUF& b = *current;
    env.fixed(":ZIBOL:", "relUXQ");
    env.optional(":MID:", text(b.mrn));
    std::string_view queued = text(b.queuetime);  // YYYY-MM-DD-hh.mm.ss.uuuuuu
    if (!queued.empty()) {
        // For "2026-12-17-10.00.00.000000" the date part gives "20261217" and, from position 11,
        // the time part gives "100000000000". The temporary string lives until the call has copied
        // it into the buffer.
        env.optional(":MDT:", without(part(queued, 0, 10), '-'));
        env.optional(":MTM:", without(part(queued, 11, 15), '.'));
    }
    env.optional(":MOK:", text(b.ok));
    // Neither choice is empty, so this item appears for every message despite optional().
    env.optional(":PRT:", b.prt != 0 ? "1" : "0");
    std::string_view sent = text(b.sent);  // user, then date
    env.optional(":USR:", part(sent, 0, 8));
    // text() ends at the first zero byte, so a zero within the first eight bytes of the field also
    // suppresses the date.
    env.optional(":DAT:", part(sent, 8, 8));
    env.optional(":ACK:", text(b.ack));
    SWIFT trailers;
    QRXReadSwift16(&trailers, reinterpret_cast<const BUFSWIFT*>(b.txt5));
    env.optional(":MAC:", trailers.mac);
    env.optional(":PAC:", trailers.pac);
    env.optional(":CMT:", text(b.comment));
    env.optional(":TRU:", text(b.truid));
    env.optional(":TRF:", text(b.trfun));
    env.optional(":TRE:", text(b.trerr));
    env.optional(":TRD:", text(b.trdat));
    env.optional(":TRT:", text(b.trtim));
    return dataEnv;
}

char* QrxMPMapQmgtToTelexEnv() {
    QRXFuncTrace trace(kComponent, "QrxMPMapQmgtToTelexEnv", __FILE__, __LINE__);
    if (telexEnv == nullptr || telexRecord == nullptr) return noEnvironment;
    EnvWriter env(telexEnv, QRX_MP_TELEX_ENV_SIZE);
    // Cleared before the network check, so that a message of another network does not leave the
    // previous telex in the record.
    memset(telexRecord, 0, QRX_MP_TELEX_RECORD_SIZE);
    if (current == nullptr || current->netw != kNetworkTelex) return telexEnv;
    // The record is decoded in place in telexRecord, so it outlasts this call until the next one
    // clears it or QrxMPFreeEnv releases it.
    auto* telex = reinterpret_cast<TELEX*>(telexRecord);
    QRXReadTelex16(telex, reinterpret_cast<const BUFTELEX*>(current->txt4));
    const TXHEADER& h = telex->header;
    const TXINFO& i = telex->info;
    env.fixed(":ZIBOL:", "envTelex");
    // The address lines and test key comments use fixed(), so an empty one still yields its tag;
    // the other telex values vanish when empty.
    env.fixed(":FA0:", h.sender_addr0);
    env.fixed(":FA1:", h.sender_addr1);
    env.fixed(":FA2:", h.sender_addr2);
    env.fixed(":FA3:", h.sender_addr3);
    env.optional(":DAT:", h.date);
    env.optional(":TOC:", h.to_id);
    env.optional(":LIN:", h.line);
    env.fixed(":TA0:", h.receiver_addr0);
    env.fixed(":TA1:", h.receiver_addr1);
    env.fixed(":TA2:", h.receiver_addr2);
    env.fixed(":TA3:", h.receiver_addr3);
    env.optional(":TN1:", h.dial_up1);
    env.optional(":AB1:", h.answ_back1);
    env.optional(":TN2:", h.dial_up2);
    env.optional(":AB2:", h.answ_back2);
    env.optional(":REF:", h.ref_text);
    env.optional(":PRI:", h.type);
    env.optional(":TTT:", h.timed_time);
    env.optional(":TTD:", h.timed_date);
    env.optional(":CMT:", h.note);
    env.optional(":TKC:", h.testkey_cal);
    env.optional(":FLG:", h.testkey_rc);
    env.optional(":KEY:", h.testkey_val);
    env.fixed(":TC1:", h.testkey_comment1);
    env.fixed(":TC2:", h.testkey_comment2);
    env.optional(":XAR:", i.ack_type);
    env.optional(":XTP:", i.info_type);
    env.optional(":XRN:", i.report_seq_no);
    env.optional(":XTN:", i.dial_up_no);
    env.optional(":XAB:", i.rcv_answ_back);
    env.optional(":XST:", i.trans_start_time);
    env.optional(":XDU:", i.trans_duration);
    env.optional(":XRC:", i.reason_code);
    env.optional(":XTB:", i.box_used);
    env.optional(":XTL:", i.line_used);
    env.optional(":XTC:", i.box_term_code);
    env.optional(":XEX:", i.exceptions);
    env.optional(":XPD:", i.poss_dup);
    return telexEnv;
}

char* QrxMPMapQmgtToZLinkEnv() {
    QRXFuncTrace trace(kComponent, "QrxMPMapQmgtToZLinkEnv", __FILE__, __LINE__);
    if (zlinkEnv == nullptr) return noEnvironment;
    EnvWriter env(zlinkEnv, QRX_MP_ZLINK_ENV_SIZE);
    if (current == nullptr) return zlinkEnv;
    env.fixed(":ZIBOL:", "envZlink");
    // The first eight characters of key3 are skipped: "ABCDEFGH1234" gives the value "1234", while
    // eight characters or fewer give no item. The length then stays at 7 + 8 + 1 = 16 bytes, which
    // the test below recognises.
    env.optional(":IAM:", part(text(current->key3), 8, std::string_view::npos));
    // The first item alone means that the message carries no host link data.
    if (env.length() == strlen(":ZIBOL:") + strlen("envZlink") + 1) env.clear();
    return zlinkEnv;
}
