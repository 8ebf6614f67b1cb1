// hlnkuxit: the field and status report access of the application user exits,
// each checked against the exit function running in this process.
#include "hlnkuxit/hlnkuxit.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "basetool/fixedtext.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/layer.h"
#include "hlnksvc/hlnksvc.h"
#include "loglibry/loglibry.h"
#include "qmanager/qmgtbuf.h"

namespace {

// The exit function now in progress, set through query_or_set_usrxfcn. While it is USRXFCN_NONE,
// mayRead and mayWrite refuse every field and reportCheck refuses the report calls with -100.
int running = USRXFCN_NONE;
int caller = 0;
// The four pointers below are borrowed: init_user_exit_data_pointer stores what the caller passes
// and nothing here frees them. Each may be null, and the functions below test for that before they
// use them.
QMGTBUF* message = nullptr;
void* p2area = nullptr;
ACT_ASP_ENTRY* aspEntry = nullptr;
FILE* traceFile = nullptr;

constexpr int kAreaLength = 127;  // each of the application MAC and PAC in txt5

// The area starts with its 16-bit type, so the type can be read before the structure is known. A
// missing area counts as type 0, which makes both heading() and report() return null; callers
// therefore test the pointer they get and not the type.
uint16_t p2type() { return p2area != nullptr ? *static_cast<uint16_t*>(p2area) : 0; }
P2_MH_PRM_AREA* heading() { return p2type() == 0x0120 ? static_cast<P2_MH_PRM_AREA*>(p2area) : nullptr; }
P2_SR_PRM_AREA* report() { return p2type() == 0x0112 ? static_cast<P2_SR_PRM_AREA*>(p2area) : nullptr; }

// The rights follow the numeric order of the field codes: up to FLD_UEXITFLAG2 a field can be read
// in any running exit function, above it just in the four named ones. A new field code gets its
// read right from its place in that order.
bool mayRead(int field) {
    if (running == USRXFCN_NONE || field < 0 || field > FLD_MSGTYPE) return false;
    if (field <= FLD_UEXITFLAG2) return true;
    return running == USRXFCN_OUTGOING || running == USRXFCN_INCOMINGAM || running == USRXFCN_INCOMINGSR ||
           running == USRXFCN_GENERATESR;
}

// Writing is narrower than reading. The first group is read only everywhere; the second, which
// lies in the P2 area, can be changed in Outgoing and GenerateSR. So IncomingAM can read
// FLD_SUBJECT but gets -100 when it puts it. Codes without a case are writable in any running
// function.
bool mayWrite(int field) {
    if (running == USRXFCN_NONE || field < 0 || field > FLD_MSGTYPE) return false;
    switch (field) {
        case FLD_IAM: case FLD_LASP: case FLD_MRN: case FLD_MSGUSER: case FLD_UEXITFLAG1: case FLD_UEXITFLAG2:
            return false;
        case FLD_BUCKSLIP: case FLD_SUBJECT: case FLD_MSGTYPE:
            return running == USRXFCN_OUTGOING || running == USRXFCN_GENERATESR;
    }
    return true;
}

// A text of n bytes into the caller's buffer, with a zero when it has room.
int give(const char* text, size_t n, char* buffer, int length, int* returned) {
    // The sign is tested first, because a negative length cast to size_t would pass as a huge
    // buffer.
    if (length < 0 || static_cast<size_t>(length) < n) return -20;
    std::memcpy(buffer, text, n);
    // A text of 8 bytes fits a buffer of 8 but then has no zero behind it, so callers must go by
    // *returned, which does not count the zero.
    if (static_cast<size_t>(length) > n) buffer[n] = 0;
    *returned = static_cast<int>(n);
    return 0;
}
// The width bounds the search for the zero, since a field that is filled to its end need not
// contain one.
int giveText(const char* text, size_t width, char* buffer, int length, int* returned) {
    return give(text, strnlen(text, width), buffer, length, returned);
}

// Writes data of length bytes into a field of width bytes whose writable
// maximum is max: 1 written, -20 too long.
int take(char* field, size_t max, const char* data, int length) {
    // The length is checked before the copy, so a refused text leaves the old field value as it
    // was. With the maximum of 9 for FLD_MSGOK, 10 bytes give -20.
    if (length < 0 || static_cast<size_t>(length) > max) return -20;
    std::memcpy(field, data, static_cast<size_t>(length));
    if (static_cast<size_t>(length) < max) field[length] = 0;
    return 1;
}

// Expects that mayRead has agreed. *returned is cleared first, so a field whose source is absent
// comes back as 0 with length 0 and an untouched buffer.
int readField(int field, char* buffer, int length, int* returned) {
    *returned = 0;
    QMGTBUF* m = message;
    // The codes up to FLD_APPLPAC need the message buffer, apart from FLD_LASP, which comes from
    // the ASP entry. This test is what lets those cases use m without looking again.
    if (field <= FLD_APPLPAC && field != FLD_LASP && m == nullptr) return 0;
    switch (field) {
        case FLD_IAM: {
            // The identifier starts behind the first 8 characters of key3:
            // "ASPB1bbb0A1B2C3D12345678" gives "0A1B2C3D12345678". A key of 8 characters or fewer
            // gives an empty text, and the test keeps n - 8 from wrapping around.
            const size_t n = strnlen(m->key3, sizeof m->key3);
            return n < 9 ? give("", 0, buffer, length, returned) : give(m->key3 + 8, n - 8, buffer, length, returned);
        }
        case FLD_ISN: return giveText(m->key1, sizeof m->key1, buffer, length, returned);
        case FLD_MSGNET: {
            // netw holds either a small number, 2 to 4, given as its digit, or a character in its
            // high byte: 0x5400 gives 'T'. The cast to unsigned keeps the shift free of sign bits.
            char c = m->netw >= 2 && m->netw <= 4 ? static_cast<char>('0' + m->netw)
                                                  : static_cast<char>(static_cast<uint16_t>(m->netw) >> 8);
            return give(&c, 1, buffer, length, returned);
        }
        case FLD_MSGOK: return giveText(m->ok, sizeof m->ok, buffer, length, returned);
        case FLD_MSGACK: return giveText(m->ack, sizeof m->ack, buffer, length, returned);
        case FLD_MSGROUTE: return giveText(m->route, sizeof m->route, buffer, length, returned);
        case FLD_MSGCMNT: return giveText(m->comment, sizeof m->comment, buffer, length, returned);
        case FLD_MSGTEXT:
            // The text goes by its stored length and not by a zero. The length is capped at the
            // size of the array so that a larger value cannot read past it.
            return give(m->text, m->length > sizeof m->text ? sizeof m->text : m->length, buffer, length, returned);
        case FLD_LASP:
            return aspEntry ? giveText(aspEntry->localAsp, sizeof aspEntry->localAsp, buffer, length, returned) : 0;
        case FLD_MRN: return giveText(m->mrn, sizeof m->mrn, buffer, length, returned);
        case FLD_MSGUSER: {
            // At most 8 characters count, and the name ends at the first blank among them: "oper1
            // x" gives "oper1".
            size_t n = strnlen(m->sent, 8);
            if (const void* blank = std::memchr(m->sent, ' ', n)) n = static_cast<const char*>(blank) - m->sent;
            return give(m->sent, n, buffer, length, returned);
        }
        case FLD_APPLMAC:
        case FLD_APPLPAC: {
            // The whole area is handed out, filler included, so any buffer under 127 bytes is
            // refused. With 128 or more a zero follows and, unlike in give, is counted: 127
            // returns 127, 128 returns 128.
            if (length < kAreaLength) return -20;
            std::memcpy(buffer, m->txt5 + (field == FLD_APPLPAC ? kAreaLength : 0), kAreaLength);
            *returned = kAreaLength;
            if (length > kAreaLength) buffer[kAreaLength] = 0, *returned = kAreaLength + 1;
            return 0;
        }
        case FLD_UEXITFLAG1:
        case FLD_UEXITFLAG2: {
            if (aspEntry == nullptr) return 0;
            const char c = (field == FLD_UEXITFLAG1 ? aspEntry->userExitFlag1 : aspEntry->userExitFlag2) ? '1' : '0';
            return give(&c, 1, buffer, length, returned);
        }
        case FLD_BUCKSLIP:
        case FLD_SUBJECT: {
            const bool slip = field == FLD_BUCKSLIP;
            // Heading and report both carry a buckslip and a subject, but in different structures,
            // so the type of the P2 area picks the one to read. With neither, the result is an
            // empty field and no error.
            if (auto* h = heading())
                return slip ? giveText(h->buckslip, sizeof h->buckslip, buffer, length, returned)
                            : giveText(h->subject, sizeof h->subject, buffer, length, returned);
            if (auto* r = report())
                return slip ? giveText(r->buckslip, sizeof r->buckslip, buffer, length, returned)
                            : giveText(r->subject, sizeof r->subject, buffer, length, returned);
            return 0;
        }
        case FLD_MSGTYPE:
            if (auto* h = heading()) return giveText(h->messageType, sizeof h->messageType, buffer, length, returned);
            // A status report has no message type, which is an error of its own (-1); without a
            // known P2 area the field is just empty.
            return report() ? -1 : 0;
    }
    return -100;
}

// The counterpart of readField, called after mayWrite. It returns 1 when the field was written, 0
// when there is nothing to write to, and a negative code on refusal.
int writeField(int field, const char* data, int length) {
    QMGTBUF* m = message;
    if (field <= FLD_APPLPAC && m == nullptr) return 0;
    switch (field) {
        case FLD_ISN: return take(m->key1, 25, data, length);
        case FLD_MSGNET:
            if (length != 1) return -20;
            // Reverses the form readField gives: '2' is stored as the number 2, 'T' as 0x5400. The
            // byte is made unsigned before the shift so that a character above 0x7F does not
            // spread its sign.
            if (data[0] >= '2' && data[0] <= '4') m->netw = static_cast<int16_t>(data[0] - '0');
            else m->netw = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(data[0])) << 8);
            return 1;
        case FLD_MSGOK: return take(m->ok, 9, data, length);
        case FLD_MSGACK: return take(m->ack, 128, data, length);
        case FLD_MSGROUTE: return take(m->route, 20, data, length);
        case FLD_MSGCMNT: return take(m->comment, 2000, data, length);
        case FLD_MSGTEXT: {
            const int r = take(m->text, sizeof m->text, data, length);
            // The length must follow the text, as readField goes by it and not by a zero. It
            // changes only after a successful copy, so a refused text leaves text and length
            // matching.
            if (r > 0) m->length = static_cast<uint16_t>(length);
            return r;
        }
        case FLD_APPLMAC:
        case FLD_APPLPAC: {
            if (length < 0 || length > kAreaLength) return -20;
            char* area = m->txt5 + (field == FLD_APPLPAC ? kAreaLength : 0);
            // The fill comes before the copy so that nothing of a longer earlier value stays:
            // "MAC1" leaves 4 bytes of value and 123 bytes of X'FF'. The other area is not
            // touched.
            std::memset(area, 0xFF, kAreaLength);
            std::memcpy(area, data, static_cast<size_t>(length));
            // Byte 254 lies behind both areas (0 to 126 and 127 to 253) and closes them as one
            // string; there is no zero between the two.
            m->txt5[2 * kAreaLength] = 0;
            return 1;
        }
        case FLD_BUCKSLIP:
        case FLD_SUBJECT: {
            const bool slip = field == FLD_BUCKSLIP;
            if (auto* h = heading()) return slip ? take(h->buckslip, 257, data, length) : take(h->subject, 61, data, length);
            if (auto* r = report()) return slip ? take(r->buckslip, 257, data, length) : take(r->subject, 61, data, length);
            return 0;
        }
        case FLD_MSGTYPE:
            if (auto* h = heading()) return take(h->messageType, 9, data, length);
            return report() ? -1 : 0;
    }
    return -100;
}

const char* functionName() {
    switch (running) {
        case USRXFCN_READYTOSEND: return "ReadyToSend   ";
        case USRXFCN_CONFIRMED: return "Confirmed     ";
        case USRXFCN_OUTGOING: return "Outgoing      ";
        case USRXFCN_INCOMINGAM: return "IncomingAM    ";
        case USRXFCN_INCOMINGSR: return "IncomingSR    ";
        case USRXFCN_GENERATESR: return "GenerateSR    ";
    }
    return " - none -  ";
}

// The common checks of the status report calls: 0 or the refusal.
int reportCheck(bool generate, bool correlate) {
    // The order decides the code: a wrong exit function gives -100 even without a P2 area, then a
    // missing area gives -1000, then an area that is no status report gives -100 again. Callers
    // may use report() unchecked after a 0.
    if (running != USRXFCN_INCOMINGSR && running != USRXFCN_GENERATESR) return -100;
    if (generate && running != USRXFCN_GENERATESR) return -100;
    if (correlate && running != USRXFCN_INCOMINGSR) return -100;
    if (p2area == nullptr) return -1000;
    if (report() == nullptr) return -100;
    return 0;
}

// The elements fill the array from the front and the first null pointer ends them, so an entry
// behind a gap would not be counted. QRXPutStatusRepData keeps them without gaps.
int elements(const P2_SR_PRM_AREA* r) {
    int n = 0;
    while (n < OZW_SR_DATA_MAX && r->reportData[n] != nullptr) ++n;
    return n;
}

// The field is zero-filled behind the text, as the record carries it.
void cut(char* to, size_t width, const char* from) {
    std::memset(to, 0, width);
    CopyFixedText(to, width, from);
}

}  // namespace

extern "C" {

// One call serves two independent values: a function code changes running, a caller code changes
// caller, and both return the previous value, so that it can be put back. The two query codes
// change nothing, and an unknown code is returned as it came.
int query_or_set_usrxfcn(int code) {
    int previous = 0;
    switch (code) {
        case USRXFCN_QUERY: return running;
        case USRXFCN_QUERY_CALLER: return caller;
        case USRXFCN_NONE: case USRXFCN_READYTOSEND: case USRXFCN_CONFIRMED: case USRXFCN_OUTGOING:
        case USRXFCN_INCOMINGAM: case USRXFCN_INCOMINGSR: case USRXFCN_GENERATESR:
            previous = running;
            running = code;
            return previous;
        case USRXFCN_CALLER_ASI: case USRXFCN_CALLER_SENDER:
            previous = caller;
            caller = code;
            return previous;
    }
    return code;
}

// Replaces the whole context in one step. The objects must outlive the exit call, and passing
// nulls detaches them afterwards; the PDU_BPD argument is not used.
void init_user_exit_data_pointer(QMGTBUF* msg, void* p2, PDU_BPD*, ACT_ASP_ENTRY* asp, FILE* trace) {
    message = msg;
    p2area = p2;
    aspEntry = asp;
    traceFile = trace;
}

int QRXGetField(FIELDTYPE field, char* buffer, int length, int* returned) {
    if (!mayRead(field) || buffer == nullptr || returned == nullptr) return -100;
    const int r = readField(field, buffer, length, returned);
    return r < 0 ? r : 0;
}

int QRXPutField(FIELDTYPE field, const char* data, int length) {
    if (!mayWrite(field) || data == nullptr) return -100;
    // The 1 for written and the 0 for no target both become 0 here, so the exit sees just success
    // or a negative refusal.
    const int r = writeField(field, data, length);
    return r < 0 ? r : 0;
}

// Each bit of the mask selects a field, and fields whose source is missing are skipped. Without a
// trace file the call succeeds and does nothing. Bit 15 asks for status report data and is refused
// when the P2 area is a heading.
int QRXTraceField(const char* title, unsigned long mask) {
    if (traceFile == nullptr) return 0;
    if ((mask & (1UL << 15)) && heading() != nullptr) return -100;
    FILE* f = traceFile;
    // ok gathers the result of each write. A failed line does not stop the ones behind it, but
    // turns the final result into -1.
    bool ok = std::fprintf(f, "OZWAS      QRXTraceField (%s): %s\n", functionName(), title ? title : "") >= 0;
    auto line = [&](const char* label, const std::string& value) {
        ok &= std::fprintf(f, "OZWAS       > %-12s    %s\n", label, value.c_str()) >= 0;
    };
    QMGTBUF* m = message;
    auto text = [](const char* s, size_t w) { return std::string(s, strnlen(s, w)); };
    if (m && (mask & 1)) line("IAM", strnlen(m->key3, 25) > 8 ? text(m->key3 + 8, 17) : "");
    if (m && (mask & 2)) line("ISN", text(m->key1, sizeof m->key1));
    if ((mask & (1UL << 15)) && report() != nullptr) {
        P2_SR_PRM_AREA* r = report();
        line("Status-Rep: Time", r->receiptTime);
        line("Status-Rep:   RC", r->receiptRc);
        line("Status-Rep:   DC", r->receiptDiag);
        for (int i = 0; i < elements(r); ++i) {
            // An element is a 2-byte length that includes its own 4-byte prefix, a 2-byte id and
            // then the data. A length of 9 therefore prints 5 characters. The values are copied
            // out because the byte pointer need not be aligned.
            uint16_t len = 0, id = 0;
            std::memcpy(&len, r->reportData[i], 2);
            std::memcpy(&id, r->reportData[i] + 2, 2);
            ok &= std::fprintf(f, "OZWAS       >  %d. Id(%d): %.*s\n", i + 1, id, len > 4 ? len - 4 : 0,
                               reinterpret_cast<const char*>(r->reportData[i] + 4)) >= 0;
        }
    }
    if (m && (mask & 4)) {
        const char* net = m->netw == 2 ? "NET_SWIFT" : m->netw == 3 ? "NET_TELEX" : m->netw == 4 ? "NET_OWN" : nullptr;
        line("MSGNET", net ? net : std::string(1, static_cast<char>(static_cast<uint16_t>(m->netw) >> 8)));
    }
    if (m && (mask & 8)) line("MSGOK", text(m->ok, sizeof m->ok));
    if (m && (mask & 16)) line("MSGACK", text(m->ack, sizeof m->ack));
    if (m && (mask & 32)) line("MSGROUTE", text(m->route, sizeof m->route));
    if (m && (mask & 64)) line("MSGCMNT", text(m->comment, sizeof m->comment));
    if (m && (mask & (1UL << 11))) line("MRN", text(m->mrn, sizeof m->mrn));
    if (aspEntry && (mask & (1UL << 14))) line("L-ASP", text(aspEntry->localAsp, 9));
    if (m && (mask & (1UL << 12))) line("MSGUSER", text(m->sent, 8));
    if (aspEntry && (mask & (1UL << 13))) {
        line("UEXITFLAG1", aspEntry->userExitFlag1 ? "1" : "0");
        line("UEXITFLAG2", aspEntry->userExitFlag2 ? "1" : "0");
    }
    // The text is cut at 200 bytes in the trace and goes by its length, since it need not end with
    // a zero.
    if (m && (mask & 128) && running != USRXFCN_NONE)
        line("MSGTEXT", std::string(m->text, m->length < 200 ? m->length : 200));
    if (mask & (3UL << 8)) {
        const char* slip = heading() ? heading()->buckslip : report() ? report()->buckslip : nullptr;
        const char* subject = heading() ? heading()->subject : report() ? report()->subject : nullptr;
        if (slip && (mask & 256)) line("BUCKSLIP", slip);
        if (subject && (mask & 512)) line("SUBJECT", subject);
    }
    if (heading() && (mask & 1024)) line("MSGTYPE", heading()->messageType);
    // The search for a zero stops at 127 bytes, because the PAC follows the MAC directly.
    if (m && (mask & (1UL << 16))) line("APPLMAC", std::string(m->txt5, strnlen(m->txt5, kAreaLength)));
    if (m && (mask & (1UL << 17)))
        line("APPLPAC", std::string(m->txt5 + kAreaLength, strnlen(m->txt5 + kAreaLength, kAreaLength)));
    std::fflush(f);
    return ok ? 0 : -1;
}

int QRXWriteToLogFile(const char* text, CON_MSG_ID kind, INTERVENTION intervention) {
    const char* suffix = " - unknown fcn";
    switch (running) {
        case USRXFCN_READYTOSEND: suffix = " - ReadyToSend()"; break;
        case USRXFCN_CONFIRMED: suffix = " - Confirmed()"; break;
        case USRXFCN_OUTGOING: suffix = " - Outgoing()"; break;
        case USRXFCN_INCOMINGAM: suffix = " - IncomingAM()"; break;
        case USRXFCN_INCOMINGSR: suffix = " - IncomingSR()"; break;
        case USRXFCN_GENERATESR: suffix = " - GenerateSR()"; break;
    }
    // The log line names the place as local ASP plus exit function, such as "ASPA1 - Outgoing()";
    // with neither known it reads "logentry - unknown fcn".
    const std::string function =
        (aspEntry ? std::string(aspEntry->localAsp, strnlen(aspEntry->localAsp, 9)) : std::string("logentry")) + suffix;
    const char k = kind == 'E' || kind == 'F' || kind == 'I' ? kind : '.';
    const char mark = intervention == 'R' && k != '.' ? 'R' : '.';
    return QRXDiagLog("ZLUX", function.c_str(), text ? text : "", "ZLINK", mark, k) == 0 ? 0 : -1;
}

int QRXIsStatusRepDataValid(SRFIELDINDEX index) {
    P2_SR_PRM_AREA* r = report();
    // Index counts from 1. As the elements have no gaps, a count of at least index proves that
    // this one exists.
    return r != nullptr && index >= 1 && index <= OZW_SR_DATA_MAX && elements(r) >= index ? 1 : 0;
}

int QRXGetStatusRepHeader(STR_RECEIPT_HEADER* header) {
    if (const int c = reportCheck(false, false)) return c;
    // A null header is accepted once the checks have passed, so an exit can ask in this way
    // whether the report is open to it.
    if (header == nullptr) return 0;
    *header = STR_RECEIPT_HEADER{};
    P2_SR_PRM_AREA* r = report();
    cut(header->time, sizeof header->time, r->receiptTime);
    cut(header->rc, sizeof header->rc, r->receiptRc);
    cut(header->diag, sizeof header->diag, r->receiptDiag);
    header->count = elements(r);
    return 0;
}

// Takes over time, rc and diag only. The count in the header is ignored, because the number of
// elements follows from the report data itself.
int QRXPutStatusRepHeader(STR_RECEIPT_HEADER* header) {
    if (const int c = reportCheck(false, false)) return c;
    if (header == nullptr) return 0;
    P2_SR_PRM_AREA* r = report();
    cut(r->receiptTime, sizeof r->receiptTime, header->time);
    cut(r->receiptRc, sizeof r->receiptRc, header->rc);
    cut(r->receiptDiag, sizeof r->receiptDiag, header->diag);
    return 0;
}

int QRXGetStatusRepData(SRFIELDINDEX index, uint16_t* id, char* buffer, int length, int* returned) {
    if (const int c = reportCheck(false, false)) return c;
    P2_SR_PRM_AREA* r = report();
    if (index < 1 || index > OZW_SR_DATA_MAX || elements(r) < index) return -4000;
    const unsigned char* e = r->reportData[index - 1];
    uint16_t len = 0;
    std::memcpy(&len, e, 2);
    const int n = len >= 4 ? len - 4 : 0;
    // The size is checked before anything is written, so a refused call leaves id, buffer and
    // *returned alone. The data gets no zero; the caller needs *returned to know its end.
    if (buffer == nullptr || length < n) return -20;
    if (id) std::memcpy(id, e + 2, 2);
    std::memcpy(buffer, e + 4, static_cast<size_t>(n));
    if (returned) *returned = n;
    return 0;
}

int QRXPutStatusRepData(SRFIELDINDEX index, uint16_t id, const char* data, int length) {
    if (const int c = reportCheck(false, false)) return c;
    P2_SR_PRM_AREA* r = report();
    // One index past the last element is allowed and appends. With 2 elements, 1 and 2 replace, 3
    // appends and 4 gives -4000, which keeps the array without gaps.
    if (index < 1 || index > OZW_SR_DATA_MAX || elements(r) < index - 1) return -4000;
    // The stored length includes the 4-byte prefix and must fit 16 bits, so 65531 is the longest
    // data. Null data is accepted for an empty element.
    if (length < 0 || length > 0xFFFF - 4 || (length > 0 && data == nullptr)) return -20;
    auto* e = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length) + 4));
    if (e == nullptr) std::exit(-2000);
    const uint16_t total = static_cast<uint16_t>(length + 4);
    std::memcpy(e, &total, 2);
    std::memcpy(e + 2, &id, 2);
    if (length > 0) std::memcpy(e + 4, data, static_cast<size_t>(length));
    // The old element is freed after the new one is complete, so data may even point into the old
    // one. On an append the slot is null, which free accepts. The elements must come from malloc,
    // as this line releases them.
    std::free(r->reportData[index - 1]);
    r->reportData[index - 1] = e;
    return 0;
}

int QRXCorrelateDefaultStatusReport(void) {
    if (const int c = reportCheck(false, true)) return c;
    P2_SR_PRM_AREA* r = report();
    return OZWIncomingSR(message, r->reportData, r->iam);
}

int QRXGenerateDefaultStatusReport(void) {
    if (const int c = reportCheck(true, false)) return c;
    // The acknowledgement and the report data are both taken from the message, so there is nothing
    // to build without one.
    if (message == nullptr) return -1000;
    P2_SR_PRM_AREA* r = report();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Twelve digits of local time: 19 December 2026, 09:30:00 is written as 261219093000.
    std::strftime(r->receiptTime, sizeof r->receiptTime, "%y%m%d%H%M%S", &local);
    const std::string ack(message->ack, strnlen(message->ack, sizeof message->ack));
    char verdict = 0;
    cut(r->receiptRc, sizeof r->receiptRc, ExtractSwiftAckNak(ack.c_str(), &verdict));
    if (ack.empty()) r->receiptDiag[0] = 0;
    else std::snprintf(r->receiptDiag, sizeof r->receiptDiag, "%-6.6s", ack.c_str());
    const int32_t rc = OZWGenerateSR(message, r->reportData);
    // The service's 8 and 12 are turned into codes of this interface; any other result, 0
    // included, is passed on unchanged.
    return rc == 8 ? -3000 : rc == 12 ? -2000 : rc;
}

}  // extern "C"
