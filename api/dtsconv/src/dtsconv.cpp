// The conversation the data-transfer servers share over TCP/IP and APPC: its
// state, framing, data phase, AD PDU checks and error report.
#include "dtsconv/dtsconv.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

std::string DtsNow() {
    char text[64];
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    std::strftime(text, sizeof text, "%c", &local);
    return text;
}

// An rc of 0 means no error so far, so only the first failure is stored, with the rs and ec that
// belong to it. Callers may therefore report a general error after a transport that has already
// set a more exact one.
void DtsFail(DtsState& s, int32_t rc, int32_t rs, int32_t ec) {
    if (s.rc != 0) return;
    s.rc = rc;
    s.rs = rs;
    s.ec = ec;
}

void DtsCallService(DtsState& s, uint16_t kind) {
    // Set before the call, so that a connect the service refuses is still followed by a
    // disconnect.
    s.serviceCalled = true;
    s.service.request = kind;
    // The service works on s.pdu itself: the request is read there, and after the call the callers
    // send what s.pdu then holds as the answer.
    s.service.pdu = s.pdu;
    int result = 0;
    gxttsi(&s.service, &s.data, &s.error, &result);
    if (result != 0) DtsFail(s, 75 + kind, result, s.service.ec);
}

// Expects s.pdu in host form, as DtsReceiveSegment leaves it. The limit is checked before any
// buffer is sized: 4194304 passes, 4194305 gives RC 33.
bool DtsAdLength(DtsState& s, uint32_t* length) {
    if (int r = gxttcde(s.pdu)) {
        dtsTrace(s, "%s Formal error in AD-PDU envelope, CDE-RC is %d\n", s.tag, r);
        DtsFail(s, 31, r);
        return false;
    }
    unsigned char* e = gxttlde(s.pdu, GXT_DE_AD_LENGTH);
    // Four bytes of length and id plus four bytes of value make 8; a shorter element would have
    // the copy read beyond its end.
    if (!e || gxttget16(e) < 8) {
        DtsFail(s, 32);
        return false;
    }
    std::memcpy(length, e + 4, 4);
    if (*length > DTS_MAX_DATA) {
        DtsFail(s, 33);
        return false;
    }
    return true;
}

bool DtsGrowBuffer(DtsState& s, uint32_t length) {
    if (length <= s.data.size) return true;
    // Rounds up to whole steps of 4096: 70000 becomes 74095 / 4096 = 18 steps, 73728 bytes. The
    // old buffer is freed first and its contents are not carried over, so room has to be made
    // before the first byte is received.
    const uint32_t size = (length + 4095) / 4096 * 4096;
    dtslib_free(s.data.data);
    s.data.data = static_cast<unsigned char*>(dtslib_malloc(size));
    // A failed allocation leaves size 0, so the next call tries again and does not take the null
    // pointer for a buffer.
    s.data.size = s.data.data ? size : 0;
    if (!s.data.data) {
        dtsTrace(s, "%s_rad Allocate data buffer of %u bytes failed\n", s.tag, size);
        DtsFail(s, 60);
        return false;
    }
    dtsTrace(s, "%s_rad New application data buffer of %u bytes allocated\n", s.tag, size);
    return true;
}

void DtsTrailerCode(DtsState& s) {
    // The conversion runs on a copy, because s.trailer has to stay in network form. The code
    // itself is a single byte and needs no conversion.
    unsigned char copy[5];
    std::memcpy(copy, s.trailer, 5);
    if (int r = gxttnth(copy)) return DtsFail(s, 59, r);
    s.lastTrailer = s.trailer[4];
    if (s.trailer[4] == GXT_TRAILER_TERMINATE) {
        s.terminated = true;
        dtsTrace(s, "%s Termination trailer received\n", s.tag);
    } else if (s.trailer[4] == GXT_TRAILER_CHANGE_DIRECTION && s.level >= '2') {
        dtsTrace(s, "%s Change direction trailer  received\n\n", s.tag);
    }
}

void DtsBuildErrorReport(DtsState& s, int32_t type) {
    GxtErrorRecord& e = s.error;
    // An rc other than 0 means the service has described the error itself; its numbers then win
    // over those of the conversation.
    if (e.rc == 0) {
        e.type = type;
        e.rc = s.rc;
        e.rs = s.rs;
        e.ec = s.ec;
    }
    if (e.text[0][0] == 0) {
        int level = 1, slot = 0;
        const int32_t codes[4] = {e.type, e.rc, e.rs, e.ec};
        for (int i = 0; i < 4 && slot < 5; ++i) {
            int next = level;
            // Each lookup hands back the level at which the next code is looked up, so the order
            // type, RC, RS, EC matters. The type has its text even when it is 0; the other codes
            // are skipped at 0, which leaves at most four texts.
            const char* text = gxttex(i + 1, codes[i], &next);
            level = next;
            if (i == 0 || codes[i] != 0) std::snprintf(e.text[slot++], 80, "%s", text);
        }
    }
    dtsTrace(s, "%s Error information type is %d, RC = %d, RS = %d, EC = %d\n", s.tag, e.type, e.rc, e.rs, e.ec);
    for (auto& text : e.text)
        if (text[0]) dtsTrace(s, "%s > %s\n", s.tag, text);
    // The first four bytes are left free for length and id, which are written last, when the end
    // of the elements is known. The previous PDU in s.pdu is lost.
    unsigned char* at = s.pdu + 4;
    at = gxttide(at, 20, GXT_DE_ERROR_NUMBERS, e.type, e.rc, e.rs, e.ec);
    at = gxttiuc(at, GXT_DE_ERROR_KIND, 48);
    for (auto& text : e.text)
        if (text[0]) at = gxttisz(at, GXT_DE_ERROR_TEXT, text);
    const uint16_t length = static_cast<uint16_t>(at - s.pdu);
    const uint16_t id = GXT_PDU_ERROR_REPORT;
    std::memcpy(s.pdu, &length, 2);
    std::memcpy(s.pdu + 2, &id, 2);
}

// The directory and the name are simply joined, so dir has to end with a slash. A name without one
// usable character becomes "partner"; "BRANCH7" gives BRANCH7.000 first and BRANCH7.001 when that
// exists.
FILE* DtsOpenTrace(const std::string& dir, const std::string& name) {
    std::string clean;
    for (char ch : name)
        if (clean.size() < 8 && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-')) clean += ch;
    if (clean.empty()) clean = "partner";
    for (int i = 0; i <= 999; ++i) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", i);
        if (FILE* f = gxttfopen((dir + clean + suffix).c_str(), "w")) return f;
        // Only a file that already exists is a reason to try the next number; with any other error
        // the remaining numbers are not tried.
        if (errno != EEXIST) return nullptr;
    }
    // Every number is taken: the last one is written again. It is made anew
    // (not opened through whatever stands there), so it is the server's own
    // file with mode 0600 once more.
    const std::string last = dir + clean + ".999";
    // A file that has disappeared in the meantime is fine, since the name is then free as wanted.
    if (unlink(last.c_str()) != 0 && errno != ENOENT) return nullptr;
    FILE* f = gxttfopen(last.c_str(), "w");
    if (f) gxttfprintf2(f, "Trace file numbers have wrapped: %s is written again\n", last.c_str());
    return f;
}

void DtsTraceEnd(DtsState& s) {
    dtsTrace(s, "%s     Conversation end   %s\n", s.tag, DtsNow().c_str());
    dtsTrace(s, "%s     %ld Application data elements handled in this conversation\n", s.tag, s.elements);
    const long elapsed = static_cast<long>(time(nullptr) - s.start);
    if (elapsed == 1) dtsTrace(s, "%s     Elapsed time is one second\n", s.tag);
    else dtsTrace(s, "%s     Elapsed time is %ld seconds\n", s.tag, elapsed);
    gxttfclose(s.trace);
    // From here on dtsTrace writes nothing, so a late trace call does not touch the closed file.
    s.trace = nullptr;
}

namespace {

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// The bytes are widened to unsigned before the shift; a first byte of 0x80 or more would otherwise
// be shifted into the sign bit of an int.
unsigned be32(const unsigned char* p) {
    return (unsigned{p[0]} << 24) | (unsigned{p[1]} << 16) | (unsigned{p[2]} << 8) | p[3];
}

// The trailer in s.trailer (network form).
void checkTrailer(DtsState& s, DtsTransport& t) {
    if (s.level >= '3')
        dtsTrace(s, "%s Inbound PDU trailer       is %8.8X %2.2X\n", s.tag, be32(s.trailer), s.trailer[4]);
    // The id is checked before the length, so five bytes that are no trailer at all give RC 52,
    // with the id found as RS, and only a real trailer with a wrong length gives 53.
    if (be16(s.trailer + 2) != GXT_TRAILER_ID) {
        dtsTrace(s, "%s Received data is not a PDU trailer\n", s.tag);
        return DtsFail(s, 52, be16(s.trailer + 2));
    }
    if (be16(s.trailer) != 5) {
        dtsTrace(s, "%s PDU trailer length mismatch %d %d\n", s.tag, be16(s.trailer), 5);
        return DtsFail(s, 53);
    }
    // The code is taken over before the wait for the turn. That wait can still fail or find the
    // conversation ended, so callers look at rc and open() again afterwards.
    DtsTrailerCode(s);
    t.awaitTurn(s);
}

// A stream segment whose length is neither a trailer's nor a PDU's: what
// follows it (briefly waited for) goes into the trace as text.
void invalidSegment(DtsState& s, DtsTransport& t, unsigned length) {
    // Reads single bytes with a wait of one second each and stops at the first that does not come,
    // or after 254. Bytes that cannot be printed appear as dots.
    dtsTrace(s, "%s Invalid data received, DE_LL %4.4X\n", s.tag, length);
    unsigned char more[254];
    long got = 0;
    while (got < 254 && t.receive(s, more + got, 1, 1) == 1) ++got;
    std::string text;
    for (long i = 0; i < got; ++i) text += std::isprint(more[i]) ? static_cast<char>(more[i]) : '.';
    dtsTrace(s, "----------\n%s\n----------\n", text.c_str());
    DtsFail(s, 50);
}

// The length of the next segment of a stream, read whole into s.pdu; 0 when
// it failed.
long streamSegment(DtsState& s, DtsTransport& t) {
    // The length field counts itself, so its two bytes are read first and only the rest is asked
    // for: 3 more for a trailer, length - 2 for a PDU.
    if (t.receive(s, s.pdu, 2, s.service.timeout) != 2) {
        dtsTrace(s, "%s Expected data segment not received\n%s\n", s.tag, t.errorText().c_str());
        DtsFail(s, 54, t.error());
        return 0;
    }
    const long length = be16(s.pdu);
    if (length == 5) {
        if (t.receive(s, s.pdu + 2, 3, s.service.timeout) == 3) return length;
        dtsTrace(s, "%s Incomplete control segment received\n", s.tag);
        DtsFail(s, 56, t.error());
        return 0;
    }
    // The upper bound keeps the announced length within s.pdu. Lengths 0 to 4 and those above the
    // bound go to invalidSegment, since there is no telling where the next segment would begin.
    if (length >= 6 && length <= static_cast<long>(GXT_PDU_SIZE)) {
        if (t.receive(s, s.pdu + 2, length - 2, s.service.timeout) == length - 2) return length;
        dtsTrace(s, "%s Incomplete data segment received\n", s.tag);
        DtsFail(s, 57, t.error());
        return 0;
    }
    invalidSegment(s, t, static_cast<unsigned>(length));
    return 0;
}

}  // namespace

int DtsReceiveSegment(DtsState& s, DtsTransport& t) {
    // Clears the length and id of the previous PDU, which a record shorter than four bytes would
    // otherwise leave in place for the trace.
    std::memset(s.pdu, 0, 4);
    long length = 0;
    if (t.stream()) {
        length = streamSegment(s, t);
        if (length == 0) return 0;
    } else {
        length = t.receive(s, s.pdu, GXT_PDU_SIZE, s.service.timeout);
        // The transport has already noted the end or the failure. RC may still be 0 here after a
        // normal end, so callers also have to ask open().
        if (length < 0) return 0;
        if (length == 0) {
            dtsTrace(s, "%s Expected data segment not received\n", s.tag);
            DtsFail(s, 54, 0);
            return 0;
        }
    }
    // Five bytes are always treated as a trailer. If the contents do not fit, checkTrailer refuses
    // them with RC 52 or 53.
    if (length == 5) {
        dtsTrace(s, "%s Control Segment received\n", s.tag);
        std::memcpy(s.trailer, s.pdu, 5);
        checkTrailer(s, t);
        return s.rc == 0 ? 1 : 0;
    }
    if (s.level >= '2')
        dtsTrace(s, "%s Inbound PDU segment begin is %8.8X %8.8X %8.8X %8.8X\n", s.tag, be32(s.pdu), be32(s.pdu + 4),
                 be32(s.pdu + 8), be32(s.pdu + 12));
    // A record too short for an id has none.
    const uint16_t id = length >= 4 ? be16(s.pdu + 2) : 0;
    // Checked in network form, before the conversion, so that unknown data is never handed to
    // gxttnth.
    if (id != GXT_PDU_CONNECT_REQUEST && id != GXT_PDU_CONNECT_CONFIRM && id != GXT_PDU_AD &&
        id != GXT_PDU_ERROR_REPORT) {
        dtsTrace(s, "%s Received data is not a valid PDU envelope\n", s.tag);
        DtsFail(s, 55, id);
        return 0;
    }
    // A record's own length has to be the segment's.
    if (be16(s.pdu) != length) {
        dtsTrace(s, "%s Data segment length mismatch, rl %ld, dl %ld\n", s.tag, length, static_cast<long>(be16(s.pdu)));
        DtsFail(s, 56);
        return 0;
    }
    if (int r = gxttnth(s.pdu)) {
        dtsTrace(s, "%s Converting PDU to host representation failed. RS = %d\n", s.tag, r);
        // Shown with its length restored.
        const uint16_t n = static_cast<uint16_t>(length);
        std::memcpy(s.pdu, &n, 2);
        gxtttpe(s.pdu, &s.service, s.tag);
        DtsFail(s, 59, r);
        return 0;
    }
    if (s.level >= '2') gxtttpe(s.pdu, &s.service, s.tag);
    return 2;
}

void DtsReceiveTrailer(DtsState& s, DtsTransport& t) {
    if (t.stream()) {
        // The order of the conditions matters: the last three bytes are read only after two bytes
        // arrived and gave the length 5.
        if (t.receive(s, s.trailer, 2, s.service.timeout) != 2 || be16(s.trailer) != 5 ||
            t.receive(s, s.trailer + 2, 3, s.service.timeout) != 3) {
            dtsTrace(s, "%s_rcs Expected PDU trailer not received\n", s.tag);
            return DtsFail(s, 51, 0, t.error());
        }
    } else {
        const long n = t.receive(s, s.trailer, 5, s.service.timeout);
        // The transport has recorded the reason; after a normal end RC stays 0 and the caller sees
        // it from open().
        if (n < 0) return;
        if (n != 5) {
            dtsTrace(s, "%s_rcs Expected control segment not received\n", s.tag);
            return DtsFail(s, 51, be16(s.trailer + 2));
        }
    }
    checkTrailer(s, t);
}

void DtsReceiveData(DtsState& s, DtsTransport& t, uint32_t length) {
    if (!DtsGrowBuffer(s, length)) return;
    for (uint32_t at = 0; at < length;) {
        // Asks for at most one piece at a time: 70000 bytes with a piece of 32000 are asked for as
        // 32000, 32000 and 6000.
        const long want = length - at < static_cast<uint32_t>(t.piece()) ? static_cast<long>(length - at) : t.piece();
        const long got = t.receive(s, s.data.data + at, want, s.service.timeout);
        if (!t.stream() && got < 0) return;
        // A record may be shorter than asked for and the loop goes on after it, while a stream
        // that returns less has timed out or ended. A receive of 0 bytes is an error for both, as
        // the loop would make no progress.
        if (got <= 0 || (t.stream() && got != want)) {
            dtsTrace(s, "%s_rad Incomplete application data received\n", s.tag);
            return DtsFail(s, 58, t.error());
        }
        at += static_cast<uint32_t>(got);
    }
    s.data.length = length;
    // The words start at zero, so data shorter than 16 bytes is traced with zeros behind it.
    uint32_t w[4] = {};
    std::memcpy(w, s.data.data, length < 16 ? length : 16);
    gxtthpw(&w[0], &w[1], &w[2], &w[3], 0);
    dtsTrace(s, "%s_rad Application data begin    is %8.8X %8.8X %8.8X %8.8X\n", s.tag, w[0], w[1], w[2], w[3]);
}

namespace {

bool sendBytes(DtsState& s, DtsTransport& t, const unsigned char* data, long length, DtsTransport::Next next) {
    // A recorded error stops further sending, so in a chain of PDU, data and trailer nothing
    // follows a part that failed. DtsSendErrorReport has to clear rc to get past this.
    if (s.rc != 0 || !t.open()) return false;
    return t.send(s, data, length, next);
}

}  // namespace

bool DtsSendPdu(DtsState& s, DtsTransport& t) {
    unsigned char copy[GXT_PDU_SIZE];
    const uint16_t length = gxttget16(s.pdu);
    if (length < 4 || length > GXT_PDU_SIZE) {
        DtsFail(s, 40, EINVAL);
        return false;
    }
    // Converts a copy, so s.pdu keeps its host form for later use. The length was checked against
    // the size of the copy just before.
    std::memcpy(copy, s.pdu, length);
    gxtthtn(copy);
    return sendBytes(s, t, copy, length, DtsTransport::Next::Data);
}

bool DtsSendTrailer(DtsState& s, DtsTransport& t, unsigned char code) {
    const unsigned char trailer[5] = {0x00, 0x05, 0x81, 0xFF, code};
    return sendBytes(s, t, trailer, 5,
                     code == GXT_TRAILER_TERMINATE ? DtsTransport::Next::End : DtsTransport::Next::Turn);
}

bool DtsSendData(DtsState& s, DtsTransport& t, const unsigned char* data, uint32_t length) {
    return sendBytes(s, t, data, static_cast<long>(length), DtsTransport::Next::Data);
}

void DtsDataPhase(DtsState& s, DtsTransport& t) {
    const auto id = [&](int kind) { return kind == 2 ? gxttget16(s.pdu + 2) : uint16_t{GXT_TRAILER_ID}; };
    // A failed send sets rc and so ends the loop here, without a break of its own.
    while (s.rc == 0 && !s.terminated && t.open()) {
        t.beforeDataReceive(s);
        const int kind = DtsReceiveSegment(s, t);
        // Covers the partner's normal end as well, which closes the transport but leaves rc at 0.
        if (s.rc != 0 || !t.open()) break;
        if (kind == 2 && id(kind) == GXT_PDU_AD) {
            uint32_t length = 0;
            if (DtsAdLength(s, &length)) {
                DtsReceiveData(s, t, length);
                if (s.rc == 0 && t.open()) DtsReceiveTrailer(s, t);
                // Application data has to be closed by one of the two known codes; another code is
                // refused with RC 34 before the service sees the data.
                if (s.rc == 0 && t.open() && s.lastTrailer != GXT_TRAILER_TERMINATE &&
                    s.lastTrailer != GXT_TRAILER_CHANGE_DIRECTION)
                    DtsFail(s, 34);
            }
            if (s.rc != 0 || !t.open()) {
                dtsTrace(s, "%s Receive Application Data PDU failed\n", s.tag);
                break;
            }
            dtsTrace(s, "%s Application Data PDU rcvd at %s\n", s.tag, DtsNow().c_str());
            DtsCallService(s, GXT_REQ_DELIVER);
            if (s.rc != 0) break;
            if (DtsSendPdu(s, t) && DtsSendData(s, t, s.data.data, s.data.length) &&
                DtsSendTrailer(s, t, GXT_TRAILER_CHANGE_DIRECTION))
                dtsTrace(s, "%s Application Data PDU successfully sent\n", s.tag);
            else
                dtsTrace(s, "%s Send Application Data PDU failed\n", s.tag);
            // Counts what the service has handled, even when sending the answer failed.
            ++s.elements;
        } else if (kind == 1 && s.terminated) {
            break;
        } else if (s.lastTrailer == GXT_TRAILER_CHANGE_DIRECTION) {
            dtsTrace(s, "%s Empty Status PDU received at %s\n", s.tag, DtsNow().c_str());
            if (DtsSendTrailer(s, t, GXT_TRAILER_CHANGE_DIRECTION))
                dtsTrace(s, "%s Empty Status PDU successfully sent\n", s.tag);
            else
                dtsTrace(s, "%s Send Empty Status PDU failed\n", s.tag);
        } else {
            DtsFail(s, 25, id(kind));
        }
    }
}

void DtsConnectPhase(DtsState& s, DtsTransport& t, void (*checkUser)(DtsState&)) {
    const int kind = DtsReceiveSegment(s, t);
    // Called before the checks because the transport may change rc here: over APPC a failed
    // receive with a reason becomes RC 31.
    t.connectReceived(s, kind);
    if (s.rc != 0 || !t.open()) return;
    // A trailer in place of the request has no PDU id, so the trailer id stands for it and goes
    // into RS with RC 25.
    const uint16_t id = kind == 2 ? gxttget16(s.pdu + 2) : uint16_t{GXT_TRAILER_ID};
    if (id != GXT_PDU_CONNECT_REQUEST) {
        dtsTrace(s, "%s Received envelope could not be identified\n", s.tag);
        return DtsFail(s, 25, id);
    }
    DtsReceiveTrailer(s, t);
    if (s.rc != 0 || !t.open()) return;
    if (int r = gxttcde(s.pdu)) return DtsFail(s, 31, r);
    // Stays empty when the request has no user block; checkUser and the service then get an empty
    // user name.
    char user[65] = "";
    if (unsigned char* block = gxttlde(s.pdu, GXT_DE_CONNECT_USER)) gxttgds(user, block, GXT_DE_USER_ID, 1, 0);
    std::snprintf(s.service.user, sizeof s.service.user, "%s", user);
    // The check comes before the service is called, so a refused user never reaches it and no
    // disconnect is needed.
    if (checkUser) checkUser(s);
    if (s.rc != 0) return;
    DtsCallService(s, GXT_REQ_CONNECT);
    if (s.rc != 0) return;
    if (DtsSendPdu(s, t) && DtsSendTrailer(s, t, GXT_TRAILER_CHANGE_DIRECTION))
        dtsTrace(s, "%s Connect Confirmation PDU returned to the client\n", s.tag);
    else
        dtsTrace(s, "%s Send Connect Confirmation PDU failed\n", s.tag);
}

bool DtsSendErrorReport(DtsState& s, DtsTransport& t, int32_t type) {
    // Built first, because the report takes its codes from s.rc, which is cleared next so that the
    // sends are let through. The saved rc is put back whether or not they succeed.
    DtsBuildErrorReport(s, type);
    const int32_t rc = s.rc;
    s.rc = 0;
    const bool sent = DtsSendPdu(s, t) && DtsSendTrailer(s, t, GXT_TRAILER_TERMINATE);
    if (sent) dtsTrace(s, "%s Error Report PDU has been sent\n", s.tag);
    s.rc = rc;
    return sent;
}

void DtsDisconnect(DtsState& s) {
    if (!s.serviceCalled) {
        dtsTrace(s, "%s Disconnect indication is not necessary\n", s.tag);
        return;
    }
    const int32_t rc = s.rc;
    s.rc = 0;
    DtsCallService(s, GXT_REQ_DISCONNECT);
    // Cleared after the call, which has just set it again, so that a second call only writes the
    // trace line.
    s.serviceCalled = false;
    if (s.rc == 0) s.rc = rc;
}
