// The channel conversion exit of a Vexline channel: adapts every message that
// crosses the channel to the remote system that the channel's user data names
// (code page 850 or 500 text, little- or big-endian record lengths), sets the
// descriptor's encoding and character set to match, and keeps malformed
// structured datagrams and requests off the channel. It keeps no state between
// calls and links no library of the system, only the stand-in's header.
#include "vexline/qv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

static_assert(std::endian::native == std::endian::little, "the record lengths are read in the machine's order");

namespace {

// Code page 500 to 850, row by the high digit of the EBCDIC code.
constexpr unsigned char k500to850[256] = {
    0x00, 0x01, 0x02, 0x03, 0xDC, 0x09, 0xC3, 0x1C, 0xCA, 0xB2, 0xD5, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0xDB, 0xDA, 0x08, 0xC1, 0x18, 0x19, 0xC8, 0xF2, 0x1A, 0x1D, 0x1E, 0x1F,
    0xC4, 0xB3, 0xC0, 0xD9, 0xBF, 0x0A, 0x17, 0x1B, 0xB4, 0xC2, 0xC5, 0xB0, 0xB1, 0x05, 0x06, 0x07,
    0xCD, 0xBA, 0x16, 0xBC, 0xBB, 0xC9, 0xCC, 0x04, 0xB9, 0xCB, 0xCE, 0xDF, 0x14, 0x15, 0xFE, 0x7F,
    0x20, 0xFF, 0x83, 0x84, 0x85, 0xA0, 0xC6, 0x86, 0x87, 0xA4, 0x5B, 0x2E, 0x3C, 0x28, 0x2B, 0x21,
    0x26, 0x82, 0x88, 0x89, 0x8A, 0xA1, 0x8C, 0x8B, 0x8D, 0xE1, 0x5D, 0x24, 0x2A, 0x29, 0x3B, 0x5E,
    0x2D, 0x2F, 0xB6, 0x8E, 0xB7, 0xB5, 0xC7, 0x8F, 0x80, 0xA5, 0xDD, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,
    0x9B, 0x90, 0xD2, 0xD3, 0xD4, 0xD6, 0xD7, 0xD8, 0xDE, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,
    0x9D, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xAE, 0xAF, 0xD0, 0xEC, 0xE7, 0xF1,
    0xF8, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0xA6, 0xA7, 0x91, 0xF7, 0x92, 0xCF,
    0xE6, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xAD, 0xA8, 0xD1, 0xED, 0xE8, 0xA9,
    0xBD, 0x9C, 0xBE, 0xFA, 0xB8, 0xF5, 0xF4, 0xAC, 0xAB, 0xF3, 0xAA, 0x7C, 0xEE, 0xF9, 0xEF, 0x9E,
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xF0, 0x93, 0x94, 0x95, 0xA2, 0xE4,
    0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0xFB, 0x96, 0x81, 0x97, 0xA3, 0x98,
    0x5C, 0xF6, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xFD, 0xE2, 0x99, 0xE3, 0xE0, 0xE5,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xFC, 0xEA, 0x9A, 0xEB, 0xE9, 0x9F,
};

// Code page 850 to 500: the full inverse of the table above, which is a
// permutation, so that national characters survive the way there and back.
constexpr auto k850to500 = [] {
    struct Table {
        unsigned char to[256];
    } t{};
    for (int i = 0; i < 256; ++i) t.to[k500to850[i]] = static_cast<unsigned char>(i);
    return t;
}();

// Feedback codes of a suppressed message.
constexpr QVLONG kFbCxpVersion = 65540, kFbCdVersion = 65541, kFbNotMsgExit = 65542, kFbChannelType = 65543,
                 kFbRemoteSystem = 65544, kFbSendChain = 65545, kFbHmzFormat = 65546, kFbRcvChain = 65549,
                 kFbOpSys = 65551, kFbCcsid = 65552;

// Offsets in the agent buffer: the descriptor behind the transmission header.
constexpr long kMd = offsetof(QVXQH, MsgDesc);
constexpr long kReport = kMd + offsetof(QVMD, Report), kMsgType = kMd + offsetof(QVMD, MsgType),
               kFeedback = kMd + offsetof(QVMD, Feedback), kEncoding = kMd + offsetof(QVMD, Encoding),
               kCcsid = kMd + offsetof(QVMD, CodedCharSetId), kFormat = kMd + offsetof(QVMD, Format),
               kMsgId = kMd + offsetof(QVMD, MsgId), kCorrelId = kMd + offsetof(QVMD, CorrelId),
               kReplyToQMgr = kMd + offsetof(QVMD, ReplyToQMgr), kUser = kMd + offsetof(QVMD, UserIdentifier);
constexpr long kHeader = sizeof(QVXQH);
// Bytes of message data a trace shows at most: the rest may be payment data.
constexpr long kDumpLimit = 64;

int32_t get32(const unsigned char* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void put32(unsigned char* p, int32_t v) { std::memcpy(p, &v, 4); }

// The trace of one call, written only when QVCNVXIT_TRACE_DIR names a directory:
// the file is the caller's own, mode 0600, and no link is followed to reach it.
class Trace {
public:
    Trace() {
        const char* dir = std::getenv("QVCNVXIT_TRACE_DIR");
        if (!dir || !*dir) return;
        int d = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d < 0) return;
        int f = openat(d, "QVCNVXIT.TRC", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        close(d);
        if (f < 0) return;
        struct stat st;
        if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
            (st.st_mode & 077) != 0) {
            close(f);
            return;
        }
        file_ = fdopen(f, "a");
        if (!file_) close(f);
    }
    ~Trace() {
        if (!file_) return;
        line("End of the trace.");
        line("=================================");
        std::fclose(file_);
    }
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    bool on() const { return file_ != nullptr; }

    __attribute__((format(printf, 2, 3))) void line(const char* format, ...) {
        if (!file_) return;
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        char clock[16];
        std::time_t now = std::time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        std::strftime(clock, sizeof clock, "%T", &local);
        std::fprintf(file_, "(%s) %s\n", clock, text);
        std::fflush(file_);
    }

    // The first bytes of the data as "xx-" groups, 60 characters a line.
    void dump(const unsigned char* data, long length) {
        if (!file_) return;
        const long shown = length < kDumpLimit ? length : kDumpLimit;
        std::fprintf(file_, "Dump (%i) chars from (%li).\n", static_cast<int>(shown), 0L);
        int column = 0;
        for (long i = 0; i < shown; ++i) {
            std::fprintf(file_, "%2.2x-", data[i]);
            column += 3;
            if (column >= 60) {
                std::fputc('\n', file_);
                column = 0;
            }
        }
        if (column) std::fputc('\n', file_);
        std::fflush(file_);
    }

private:
    FILE* file_ = nullptr;
};

// The local character set that received EBCDIC text becomes: QVCNVXIT_CCSID, else 850.
QVLONG localCcsid() {
    const char* v = std::getenv("QVCNVXIT_CCSID");
    if (!v || !*v) return 850;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    return (*end == 0 && n > 0 && n < 65536) ? static_cast<QVLONG>(n) : 850;
}

// A chain of records, each beginning with its length (which counts its own 4
// bytes), that ends exactly at the end of the data.
bool wellFormed(const unsigned char* data, long length) {
    long at = 0;
    while (at < length) {
        if (length - at < 4) return false;
        int32_t n = get32(data + at);
        if (n < 4 || n > length - at) return false;
        at += n;
    }
    return true;
}

// Turns each record length into the other byte order, walking the chain as far
// as it holds: by the lengths as they stand (sending) or as turned (receiving).
void reverseLengths(unsigned char* data, long length, bool followTurned, Trace& trace, const char* recordLine) {
    long at = 0;
    while (length - at >= 4) {
        const int32_t stored = get32(data + at);
        const int32_t turned = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(stored)));
        put32(data + at, turned);
        const int32_t n = followTurned ? turned : stored;
        if (n <= 0) break;
        if (recordLine) trace.line(recordLine, static_cast<long>(n));
        if (n < 4) break;
        at += n;
    }
}

// Translates the bytes behind each record's length, within the data.
void convertRecords(unsigned char* data, long length, const unsigned char* table, Trace& trace,
                    const char* recordLine) {
    long at = 0;
    while (length - at >= 4) {
        const int32_t n = get32(data + at);
        if (n <= 0) break;
        const long end = n < length - at ? at + n : length;
        for (long i = at + 4; i < end; ++i) data[i] = table[data[i]];
        trace.line(recordLine, static_cast<long>(n));
        if (n < 4) break;
        at += n;
    }
}

void displayRecords(const unsigned char* data, long length, Trace& trace) {
    if (!trace.on()) return;
    trace.line("Display Struct. I=(%li),F=(%li), L=(%i).", 0L, length, static_cast<int>(length));
    long at = 0, total = 0;
    while (length - at >= 4) {
        int32_t n = get32(data + at);
        trace.line("Loop. A=(%li),F=(%li).", at, length);
        trace.line("Lng partial=(%i).", n);
        if (n < 4 || n > length - at) break;
        char shown[33] = {};
        const long show = n - 4 < 32 ? n - 4 : 32;
        for (long i = 0; i < show; ++i) {
            unsigned char c = data[at + 4 + i];
            shown[i] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
        }
        trace.line("<%li>(%li)%s<", at, static_cast<long>(n), shown);
        total += n;
        at += n;
    }
    trace.line("Acc lng=(%li), CB lng=(%li).", total, length);
}

void suppress(QVCXP* cxp, QVLONG feedback) {
    cxp->ExitResponse = QVXCC_SUPPRESS_FUNCTION;
    cxp->ExitResponse2 = 0;
    cxp->Feedback = feedback;
}

bool datagramOrRequest(QVLONG type) { return type == QVMT_DATAGRAM || type == QVMT_REQUEST; }

void traceDescriptor(const unsigned char* b, Trace& trace) {
    if (!trace.on()) return;
    trace.line("Part get QVMD data.");
    trace.line("Dest Q name = (%.48s).", reinterpret_cast<const char*>(b + offsetof(QVXQH, RemoteQName)));
    trace.line("Dest QMgr name = (%.48s).", reinterpret_cast<const char*>(b + offsetof(QVXQH, RemoteQMgrName)));
    trace.line("ReplyToQMgr = (%.48s).", reinterpret_cast<const char*>(b + kReplyToQMgr));
    trace.line("UserIdentifier = (%.12s).", reinterpret_cast<const char*>(b + kUser));
    trace.line("Format = (%.8s).", reinterpret_cast<const char*>(b + kFormat));
    char id[2 * QV_MSG_ID_LENGTH + 1] = {};
    for (int i = 0; i < QV_MSG_ID_LENGTH; ++i) std::snprintf(id + 2 * i, 3, "%2.2x", b[kMsgId + i]);
    trace.line("MsgId = (%s).", id);
    for (int i = 0; i < QV_CORREL_ID_LENGTH; ++i) std::snprintf(id + 2 * i, 3, "%2.2x", b[kCorrelId + i]);
    trace.line("CorrelId = (%s).", id);
    const QVLONG report = get32(b + kReport);
    trace.line("Report = (%i).", report);
    if (report & QVRO_EXCEPTION) trace.line("   Report exception.");
    if (report & QVRO_COA) trace.line("   Report confirm on arrival.");
    if (report & QVRO_COD) trace.line("   Report confirm on delivery.");
    if (report & QVRO_PASS_MSG_ID) trace.line("   Report pass message id.");
    if (report & QVRO_PASS_CORREL_ID) trace.line("   Report pass correlation id.");
    const QVLONG encoding = get32(b + kEncoding);
    trace.line("Encoding = (%i).", encoding);
    if ((encoding & 0xF) == 2)
        trace.line("   Numbers encoding = Intel (reversed).");
    else if ((encoding & 0xF) == 1)
        trace.line("   Numbers encoding = Host-UXQ (normal).");
    else
        trace.line("   Numbers encoding = Unknown.");
    trace.line("CodedCharSetId = (%i).", get32(b + kCcsid));
    const QVLONG type = get32(b + kMsgType);
    trace.line("MsgType = (%i).", type);
    trace.line(type == QVMT_REQUEST    ? "   Request message."
               : type == QVMT_REPLY    ? "   Reply message."
               : type == QVMT_REPORT   ? "   Report message."
               : type == QVMT_DATAGRAM ? "   Datagram message."
                                       : "   Unknown message type.");
    const QVLONG feedback = get32(b + kFeedback);
    trace.line("Feedback = (%i).", feedback);
    trace.line(feedback == QVFB_COA   ? "   Confirm on arrival."
               : feedback == QVFB_COD ? "   Confirm on delivery."
               : feedback == 0        ? "   No feedback."
                                      : "   Other feedback.");
}

enum class Format { String, None, User };

// Sending: adapt the message to the remote system.
bool send(QVCXP* cxp, unsigned char* b, long length, Format format, const char* os, Trace& trace) {
    unsigned char* data = b + kHeader;
    const QVLONG type = get32(b + kMsgType);
    QVLONG encoding = get32(b + kEncoding);
    trace.line("Work : SND channel type.");
    trace.dump(data, length);
    auto checkChain = [&]() {
        if (wellFormed(data, length)) {
            trace.line("Send verifies OK.");
            return true;
        }
        if (datagramOrRequest(type)) {
            suppress(cxp, kFbSendChain);
            return false;
        }
        trace.line("Accept Snd Reply or Report, Vfy no OK.");
        return true;
    };
    if (format == Format::None) {
        if (!checkChain()) return false;
        displayRecords(data, length, trace);
    }
    if (std::memcmp(os, "NT_", 3) == 0) {
        trace.line("Remote system = %s. Nothing to do.", "NT_");
    } else if (std::memcmp(os, "OKV", 3) == 0) {
        trace.line("Remote system = OKV. Nothing to do.");
    } else if (std::memcmp(os, "UXQ", 3) == 0) {
        trace.line("Remote system = %s.", "UXQ");
        if (format == Format::None) {
            reverseLengths(data, length, false, trace, nullptr);
            encoding = (encoding & ~0xEEE) | 0x111;
            put32(b + kEncoding, encoding);
            trace.line("Send %.*s Integers conversion. Encoding set to (%i).", 3, os, encoding);
        } else if (format == Format::User) {
            trace.line("User defined format (%.8s).", reinterpret_cast<const char*>(b + kFormat));
            if (!checkChain()) return false;
        }
    } else if (std::memcmp(os, "HMZ", 3) == 0) {
        trace.line("Remote system = HMZ.");
        if (format == Format::String) {
            for (long i = 0; i < length; ++i) data[i] = k850to500.to[data[i]];
            put32(b + kCcsid, 500);
            encoding = (encoding & ~0xCEE) | 0x311;
            put32(b + kEncoding, encoding);
            trace.line("Ascii to HMZ string conversion. CCSID 500 set.");
            trace.line("Send HMZ STRING, Encoding set to (%i).", encoding);
        } else if (format == Format::None) {
            convertRecords(data, length, k850to500.to, trace, "NxAscii to HMZ data conversion (%li). CCSID 500 set.");
            put32(b + kCcsid, 500);
            reverseLengths(data, length, false, trace, nullptr);
            encoding = (encoding & ~0xCEE) | 0x311;
            put32(b + kEncoding, encoding);
            trace.line("Send HMZ NONE Integers conversion. Encoding set to (%i).", encoding);
        } else {
            trace.line("HMZ unknown format (%.8s).", reinterpret_cast<const char*>(b + kFormat));
            suppress(cxp, kFbHmzFormat);
            return false;
        }
    } else {
        trace.line("Unknown remote system (%.32s).", os);
        suppress(cxp, kFbRemoteSystem);
        return false;
    }
    return true;
}

// Receiving: bring the message into the machine's order and the local code page.
bool receive(QVCXP* cxp, unsigned char* b, long length, Format format, Trace& trace) {
    unsigned char* data = b + kHeader;
    const QVLONG type = get32(b + kMsgType);
    const QVLONG ccsid = get32(b + kCcsid);
    trace.line("Work : RCV channel type.");
    trace.dump(data, length);
    if (format != Format::String) {
        QVLONG encoding = get32(b + kEncoding);
        if ((encoding & 0xF) == 1) {
            reverseLengths(data, length, true, trace, "NxHost to Intel num conversion (%li).");
            encoding = (encoding & ~0xDDD) | 0x222;
            put32(b + kEncoding, encoding);
            trace.line("Rcv Host-UXQ Integers conversion. Encoding set to (%i).", encoding);
        }
        if (wellFormed(data, length)) {
            trace.line("Rcv verifies OK.");
        } else if (datagramOrRequest(type)) {
            suppress(cxp, kFbRcvChain);
            return false;
        } else {
            trace.line("Accept Rcv Reply or Report, Vfy not OK.");
        }
        if (ccsid == 500) {
            convertRecords(data, length, k500to850, trace, "NxHMZ to Ascii char conversion (%li). CCSID 850 set.");
            put32(b + kCcsid, localCcsid());
        } else if (ccsid == 850) {
            trace.line("NONE - Ascii 850 received. Ok.");
        } else {
            trace.line("NONE - Other CCSID string received (%i). Left as it is.", ccsid);
        }
        return true;
    }
    if (ccsid == 500) {
        for (long i = 0; i < length; ++i) data[i] = k500to850[data[i]];
        put32(b + kCcsid, localCcsid());
        trace.line("HMZ to Ascii string conversion. CCSID 850 set.");
    } else if (ccsid == 850) {
        trace.line("STRING - Ascii 850 received. Ok.");
    } else {
        trace.line("STRING - Other CCSID string received. Left as it is.");
    }
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void QVAExit(QVCXP* cxp, QVCD* cd, QVLONG* dataLength,
                                                               QVLONG* agentBufferLength, void* agentBuffer,
                                                               QVLONG* /*exitBufferLength*/, void** /*exitBufferAddr*/) {
    Trace trace;
    if (trace.on()) {
        std::time_t now = std::time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        trace.line("QVCNVXIT.DLL trace, version 1.02 u, 27-Aug-99.");
        trace.line("Today is = (%d-%d-%d).", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
        trace.line("Local CCSID = (%u).", static_cast<unsigned>(localCcsid()));
        trace.line("Param : QVCXP ptr           (%li).", static_cast<long>(reinterpret_cast<intptr_t>(cxp)));
        trace.line("Param : QVCD ptr            (%li).", static_cast<long>(reinterpret_cast<intptr_t>(cd)));
        trace.line("Param : DataLength          (%li).", dataLength ? static_cast<long>(*dataLength) : -1L);
        trace.line("Param : AgentBufferLength   (%li).", agentBufferLength ? static_cast<long>(*agentBufferLength) : -1L);
        trace.line("Size : QVCXP (%zu), QVCD (%zu), QVXQH (%zu).", sizeof(QVCXP), sizeof(QVCD), sizeof(QVXQH));
    }
    if (!cxp) {
        trace.line("Error : null QVCXP pointer.");
        return;
    }
    if (!cd) {
        trace.line("Error : null QVCD pointer.");
        return;
    }
    const char* os = cd->MsgUserData;
    const char* cs = cd->MsgUserData + 3;
    if (std::memcmp(os, "OKV", 3) != 0 && std::memcmp(os, "UXQ", 3) != 0 && std::memcmp(os, "NT_", 3) != 0 &&
        std::memcmp(os, "HMZ", 3) != 0) {
        trace.line("Error : unsupported OpSys %.*s.", 3, os);
        suppress(cxp, kFbOpSys);
        return;
    }
    if (std::memcmp(cs, "850", 3) != 0 && std::memcmp(cs, "500", 3) != 0) {
        trace.line("Error : unsupported CCSID %.*s.", 3, cs);
        suppress(cxp, kFbCcsid);
        return;
    }
    trace.line("Channel Name = (%.20s).", cd->ChannelName);
    trace.line("QVCD msg user data (%.32s). OS=(%.3s),CS=(%.3s).", cd->MsgUserData, os, cs);

    // A message the agent hands over: the header and data lie within its buffer.
    const bool message = cxp->ExitReason != QVXR_INIT && cxp->ExitReason != QVXR_TERM;
    unsigned char* b = static_cast<unsigned char*>(agentBuffer);
    const bool whole = b && dataLength && *dataLength >= kHeader &&
                       agentBufferLength && *dataLength <= *agentBufferLength;
    if (whole) traceDescriptor(b, trace);

    if (cxp->Version < 2) {
        trace.line("Error : QVCXP version.");
        suppress(cxp, kFbCxpVersion);
        return;
    }
    if (cd->Version < 3) {
        trace.line("Error : QVCD version.");
        suppress(cxp, kFbCdVersion);
        return;
    }
    if (cxp->ExitId != QVXT_CHANNEL_MSG_EXIT) {
        trace.line("Error : not a channel msg exit.");
        suppress(cxp, kFbNotMsgExit);
        return;
    }
    if (!message) {
        trace.line(cxp->ExitReason == QVXR_INIT ? "End : INIT entry." : "End : TERM entry.");
        cxp->ExitResponse = QVXCC_OK;
        cxp->ExitResponse2 = 0;
        return;
    }

    const char* fmt = whole ? reinterpret_cast<const char*>(b + kFormat) : QVFMT_NONE;
    Format format = Format::User;
    if (std::memcmp(fmt, QVFMT_STRING, 8) == 0) {
        format = Format::String;
        trace.line("Work : STRING format.");
    } else if (std::memcmp(fmt, QVFMT_NONE, 8) == 0) {
        format = Format::None;
        trace.line("Work : Format none (%.8s).", fmt);
    }
    switch (cd->ChannelType) {
        case QVCHT_SENDER:
            // A message the agent gave without its header is nothing to send.
            if (!whole) {
                suppress(cxp, kFbSendChain);
                return;
            }
            if (!send(cxp, b, *dataLength - kHeader, format, os, trace)) return;
            break;
        case QVCHT_SERVER:
            trace.line("No work : SRV channel type.");
            break;
        case QVCHT_REQUESTER:
            trace.line("No work : REQ channel type.");
            break;
        case QVCHT_RECEIVER:
            if (!whole) {
                suppress(cxp, kFbRcvChain);
                return;
            }
            if (!receive(cxp, b, *dataLength - kHeader, format, trace)) return;
            break;
        default:
            trace.line("QVCD channel type (%i) unknown.", cd->ChannelType);
            suppress(cxp, kFbChannelType);
            return;
    }
    trace.line("Part Good End.");
    cxp->ExitResponse = QVXCC_OK;
    cxp->ExitResponse2 = 0;
}
