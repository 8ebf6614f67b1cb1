// The displays, the error analysis and the configuration export of hlnctl.
#include "hlnshow.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "hlnkcomn/explain.h"
#include "hlnkcomn/pdu.h"

namespace hlnshow {

namespace {
// One flag for the whole process: failLine and noteFailure set it, and nothing here clears it, so
// a failure noted early still counts after later successful output.
bool failed = false;
}  // namespace

// Prints to stdout, not stderr, so a failure text keeps its place among the lines that the
// displays print with printf. The line end must be part of the format, as none is added.
void failLine(const char* format, ...) {
    failed = true;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

// For a failure whose text has been printed some other way, or that needs no text: it sets the
// flag and prints nothing.
void noteFailure() { failed = true; }

// Reading the flag does not reset it, so asking twice gives the same answer.
bool commandFailed() { return failed; }

namespace {

// A text field of the ACT up to its zero, never beyond its width.
template <size_t N>
std::string text(const char (&field)[N]) {
    // strnlen stops at N, so a field filled to its last byte without a closing zero is still read
    // within its bounds. The result is a copy that no longer depends on the ACT.
    return std::string(field, strnlen(field, N));
}
// The pointer belongs to a temporary string that lives until the end of the full expression. Use
// it directly as a call argument; kept in a variable, it would dangle at once.
#define S(field) text(field).c_str()

// Formats seconds since 1970 in local time. A time that localtime_r cannot convert gives an empty
// string, because the buffer starts empty. A value of 0 is not treated as missing but comes out as
// the start of 1970, so displays that should stay silent test for 0 first.
std::string formatTime(uint32_t when, const char* format) {
    // In the C locale "%c" takes 24 characters and the closing zero, which fits in 32. A longer
    // format needs a larger buffer, as strftime leaves the content undefined when the result does
    // not fit.
    char b[32] = "";
    const std::time_t t = static_cast<std::time_t>(when);
    std::tm tm{};
    if (localtime_r(&t, &tm) != nullptr) std::strftime(b, sizeof b, format, &tm);
    return b;
}
std::string date(uint32_t when) { return formatTime(when, "%c"); }

// The socket error class explains the numbers less their base; the ACT
// keeps a socket error whole, as the socket layer gives it, also where an
// error number of the system is shown.
constexpr uint16_t kSocketErrorClass = 37;
// The same two classes that the displays below pass as erClass: 32 with the TPO and TPI layers, 33
// with TCO and TCI.
constexpr uint16_t kSystemErrorClasses[] = {32, 33};
constexpr uint16_t kSocketErrorBase = 10000;

// The explanation of a code in its class, as ozwcex gives it (and as the
// operating program explains it); a text also where ozwcex has none (no
// class, or a code of 0).
const char* explain(uint16_t cls, uint16_t code, uint16_t* next) {
    bool socketError = cls == kSocketErrorClass;
    for (uint16_t system : kSystemErrorClasses) socketError = socketError || cls == system;
    // Example: code 10061 in class 33 is looked up as code 61 in class 37. Code 10000 itself is
    // not above the base and stays in its own class, as does a small system error number such as
    // 13.
    if (socketError && code > kSocketErrorBase) {
        cls = kSocketErrorClass;
        code = static_cast<uint16_t>(code - kSocketErrorBase);
    }
    // The lookup uses the class and code as changed above, so the fallback text below also names
    // the changed numbers.
    const char* t = ozwcex(cls, code, next);
    if (t != nullptr) return t;
    if (code == 0) return "No reason code is provided";
    // The buffer is static because its address is returned. The next unexplained code overwrites
    // it, so a caller must print the text before it calls again, as codeLine does.
    static char b[80];
    std::snprintf(b, sizeof b, "Cannot explain error code %d of error class %d", code, cls);
    return b;
}

// One code line "<prefix> <layer> <kind> %3d: <text>", after lead; answers the
// class in which the code that belongs to it is explained.
uint16_t codeLine(const char* lead, const char* prefix, const char* layer, const char* kind, uint16_t cls,
                  uint16_t value) {
    // Starts at 0 so that the answer is defined even if the lookup sets no following class. A code
    // then shown in class 0 at least gets one of the texts that explain makes up itself.
    uint16_t next = 0;
    const char* t = explain(cls, value, &next);
    // Prints the code as it was passed in, with the socket base still in it: 10061 is shown as
    // 10061 although its text was looked up under 61.
    std::printf("%s%s %s %s %3d: %s\n", lead, prefix, layer, kind, value, t);
    return next;
}

// The rc line, the rs line when rs is not 0 (in the class the rc yields) and
// the er line when rs and er are not 0 (in erClass, or with 0 in the class
// the rs yields).
void errorLines(const char* lead, const char* prefix, const char* layer, uint16_t cls, uint16_t rc, uint16_t rs,
                uint16_t erClass, uint16_t er, bool withEr) {
    // The class of the rs depends on the rc just shown, so the rc line has to come first. The lead
    // goes before this line alone; the rs and er lines follow without a gap.
    const uint16_t rsClass = codeLine(lead, prefix, layer, "rc", cls, rc);
    // An rs of 0 ends the block, so an er that is set without an rs is not shown here.
    if (rs == 0) return;
    const uint16_t next = codeLine("", prefix, layer, "rs", rsClass, rs);
    // With erClass 33 an er of 10061 is explained as a socket error whatever the rs yields. With
    // erClass 0 the class comes from the rs line, which is why that line's answer is kept.
    if (withEr && er != 0) codeLine("", prefix, layer, "er", erClass != 0 ? erClass : next, er);
}

// The return code digits of a partner's error report (EBCDIC, the first digit
// in the low byte) in ASCII.
std::string reportDigits(uint16_t stored) {
    // Example: stored 0xF8F0 has 0xF0 in the low byte and 0xF8 in the high byte, the EBCDIC digits
    // 0 and 8, which gives "08". The third element closes the string.
    char d[3] = {static_cast<char>(stored & 0xFF), static_cast<char>(stored >> 8), 0};
    // A zero first digit means that there is no report code, so the result is empty. The test
    // comes before the conversion and looks at the low byte alone.
    if (d[0] == 0) return "";
    // Converts in place; source and target are the same buffer.
    ozweta(d, d);
    return d;
}

// The report's return code as the status display reads it.
int statusReportRc(uint16_t stored) {
    const std::string d = reportDigits(stored);
    // The listed codes keep their value, so "12" gives 12. "08", an empty report and unknown
    // digits all reach the 8 below. atoi reads decimal, so the leading zero in "09" does no harm.
    for (const char* known : {"04", "05", "09", "12", "13"})
        if (d == known) return std::atoi(known);
    return 8;
}

// As the analysis reads it: 8 for "08", else 12.
int analysisReportRc(uint16_t stored) { return reportDigits(stored) == "08" ? 8 : 12; }

// The array reference lets the compiler reject a field that is not exactly six bytes long, which
// the fixed copy below relies on. The caller gives the line end, since some displays want an empty
// line after the report and others do not.
void reportLine(const char* prefix, int rc, const unsigned char (&diag)[6], const char* ends) {
    // One byte more than the field and zeroed, so the six copied bytes, which bring no zero of
    // their own, end as a string.
    char d[7] = {};
    std::memcpy(d, diag, 6);
    ozweta(d, d);
    std::printf("%s REP rc: %02d, dc: %s, explain dc via dxd %s%s", prefix, rc, d, d, ends);
}

}  // namespace

// --- displays ---

void headerParameters(ACT_HEADER* act) {
    std::printf("\nHLNCTL_pth ACT header information:\n\n");
    std::printf("HLNCTL_dth ACT name                       is %s\n", S(act->name));
    std::printf("HLNCTL_dth Local node name                is %s\n\n", S(act->localNode));
    std::printf("HLNCTL_dth ACT generation date/time       is %s\n", date(act->createTime).c_str());
    std::printf("HLNCTL_dth ACD last activity date/time    is %s\n", date(act->daemonLastActivity).c_str());
    std::printf("HLNCTL_dth ACD sleep time interval        is %d seconds   \n", act->sleepInterval);
    std::printf("HLNCTL_dth ACD retry time interval        is %d seconds \n\n", act->retryInterval);
    // The temporary made by S lives until the printf is done, also inside the conditional, so the
    // pointer is still valid when it is printed.
    std::printf("HLNCTL_dth Processing trace path name     is %s\n",
                act->traceDirectory[0] ? S(act->traceDirectory) : "empty");
    std::printf("HLNCTL_dth HLAPIN processing trace level  is %d, trace index %d, wrap limit %d\n", act->tpiTraceLevel,
                act->tpiTraceIndex, act->tpiTraceWrap);
    std::printf("HLNCTL_dth HLTCIN processing trace level  is %d, trace index %d, wrap limit %d\n\n", act->tciTraceLevel,
                act->tciTraceIndex, act->tciTraceWrap);
    // The section offsets count from the start of the header. Adding them to the address at which
    // this process sees the ACT gives addresses that hold for this process; at(0) is the header
    // itself.
    const auto at = [&](uint32_t offset) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(act) + offset); };
    std::printf("HLNCTL_dth ACT header address             is %8.8lX\n", at(0));
    std::printf("HLNCTL_dth ASP section begin address      is %8.8lX\n", at(act->aspOffset));
    std::printf("HLNCTL_dth ISC section begin address      is %8.8lX\n\n", at(act->iscOffset));
    std::printf("HLNCTL_dth Number of ASP entries          is %d\n", act->aspCount);
    std::printf("HLNCTL_dth Number of ISC entries          is %d\n\n", act->iscCount);
}

void headerStatus(ACT_HEADER* act) {
    std::printf("\nHLNCTL_sth ACT header status information:\n\n");
    std::printf("HLNCTL_sth ACT name                       is %s\n", S(act->name));
    std::printf("HLNCTL_sth Local node name                is %s\n", S(act->localNode));
    std::printf("HLNCTL_sth ACT generation time            is %s\n", date(act->createTime).c_str());
    // One row per layer with the class in which its rc is explained. P1I has no er field, so its
    // row gives 0 and switches the er line off.
    struct {
        const char* layer;
        uint16_t cls;
        uint32_t time;
        uint16_t rc, rs, er;
        bool withEr;
    } errors[] = {
        {"TPI", 11, act->inApplLastActivity, act->inApplRc, act->inApplRs, act->inApplErr, true},
        {"TCI", 12, act->inTcpLastActivity, act->inTcpRc, act->inTcpRs, act->inTcpErr, true},
        {"P1I", 13, act->inP1LastActivity, act->inP1Rc, act->inP1Rs, 0, false},
    };
    for (const auto& e : errors) {
        if (e.rc == 0) continue;
        std::printf("\nHLNCTL_sth %s error found on %s\n", e.layer, date(e.time).c_str());
        // An erClass of 0 lets the rs decide the class of the er. The ISC displays pass 32 or 33
        // instead.
        errorLines("", "HLNCTL_sth", e.layer, e.cls, e.rc, e.rs, 0, e.er, e.withEr);
    }
    std::printf("\n");
}

void daemonTrace(ACT_HEADER* act) {
    std::printf("\nHLDMON Status and Activity Trace,   Process ID %u,    Last Active at %s\n\n", act->daemonPid,
                formatTime(act->daemonLastActivity, "%H:%M:%S").c_str());
    // Goes through the entries in the order in which they are stored, without sorting them by
    // time. Entries with an empty text are unused and skipped.
    for (const ACT_ACTIVITY& a : act->activity) {
        if (a.text[0] == '\0') continue;
        // An entry with a text but no time is shown as a dashed separator, and its text is not
        // printed.
        if (a.time != 0) std::printf("%s : %s\n", formatTime(a.time, "%H:%M:%S").c_str(), S(a.text));
        else std::printf("<%s>\n", std::string(78, '-').c_str());
    }
    std::printf("\n");
}

void aspParameters(ACT_HEADER*, const ACT_ASP_ENTRY* a) {
    std::printf("\nHLNCTL_dsa ASP FFN is '%s'\n", S(a->freeFormName));
    std::printf("HLNCTL_dsa Parameters for local ASP %s are:\n\n", S(a->localAsp));
    std::printf("HLNCTL_dsa Local ASP name                 is %s\n", S(a->localAsp));
    std::printf("HLNCTL_dsa Local MTP name                 is %s\n", S(a->localMtp));
    // Prints a queue line only when the name begins with a visible character, so a name that is
    // empty or starts with a blank leaves no line. The cast keeps bytes from 0x80 up from
    // comparing as negative. The label is padded to 31 columns so that "is" lines up with the
    // other lines.
    const auto queue = [](const char* label, const char (&name)[9]) {
        if (static_cast<unsigned char>(name[0]) >= '!') std::printf("HLNCTL_dsa %-31sis %s\n", label, S(name));
    };
    queue("Name of send queue 1", a->sendQueue[0]);
    queue("Name of send queue 2", a->sendQueue[1]);
    queue("Name of send queue 3", a->sendQueue[2]);
    queue("Name of receive queue", a->receiveQueue);
    queue("Name of ack wait queue", a->ackWaitQueue);
    std::printf("\n");
    std::printf("HLNCTL_dsa Partner ASP name               is %s\n", S(a->partnerAsp));
    std::printf("HLNCTL_dsa Partner MTP name               is %s\n", S(a->partnerMtp));
    std::printf("HLNCTL_dsa Partner node name              is %s\n", S(a->partnerNode));
    // The answers carry their own line end, so the formats that use them have none.
    const auto requested = [](unsigned char flag) { return flag ? "requested\n" : "not requested\n"; };
    std::printf("\nHLNCTL_dsa Automatic sending ASP start    is %s", requested(a->autoStart));
    std::printf("HLNCTL_dsa Message text encryption        is %s", requested(a->encrypt));
    std::printf("HLNCTL_dsa Message text authentication    is %s", requested(a->authenticate));
    // Every value other than 1 is shown as TCP/IP here, while the export writes "tcp/ip" for 2 and
    // "none" for the rest.
    std::printf("\nHLNCTL_dsa Preferred connection type      is %s", a->prefConnection == 1 ? "SNA APPC\n" : "TCP/IP\n");
    std::printf("HLNCTL_dsa Message transfer format        is %s", a->transferFormat == 'Q'   ? "ZIBOL UXQ internal queue format\n"
                                                               : a->transferFormat == 'N' ? "Net format\n"
                                                                                          : "unknown\n");
    std::printf("HLNCTL_dsa Message text encoding is       is %s", a->textEncoding == 'A'   ? "ASCII\n"
                                                               : a->textEncoding == 'E' ? "EBCDIC\n"
                                                                                        : "unknown\n");
    std::printf("\nHLNCTL_dsa Sending ASP trace level        is %d, trace index %d, wrap limit %d\n", a->traceLevel,
                a->traceIndex, a->traceWrap);
    std::printf("\nHLNCTL_dsa Display ISC parameters of partner node %s via dpc %s\n\n", S(a->partnerNode),
                S(a->partnerNode));
}

void aspStatus(ACT_HEADER*, const ACT_ASP_ENTRY* a) {
    const std::string name = text(a->localAsp);
    std::printf("\nHLNCTL_ssa Sending   ASP %s is in %s", name.c_str(), a->inHold ? "hold status\n" : "nohold status\n");
    std::printf("HLNCTL_ssa Receiving ASP %s is %s", name.c_str(), a->disabled ? "disabled\n" : "enabled\n");
    std::printf("\nHLNCTL_ssa ACT ASP entry status information (%s):\n", name.c_str());
    // A time of 0 means no activity yet. The message count is nested in this test, so it does not
    // appear without an activity time.
    if (a->sendLastActivity != 0) {
        std::printf("\nHLNCTL_ssa S_ASP last activity date/time  is %s\n", date(a->sendLastActivity).c_str());
        if (a->messagesSent != 0) std::printf("HLNCTL_ssa Number of messages sent        is %u\n", a->messagesSent);
    }
    // A diagnosis code that is empty or starts with a blank suppresses the whole line, including
    // the status number. The cast is needed because isgraph is undefined for negative char values.
    if (std::isgraph(static_cast<unsigned char>(a->sendDiag[0])))
        std::printf("\nHLNCTL_ssa ASO status / diag code   is %2.2d %s\n", a->sendStatus, S(a->sendDiag));
    // The layers in the order of the message's way, sending from ASO down to P1O and receiving
    // from P1I up to ASI. The numbers are the explanation classes 1 to 3 and 13 to 15, which
    // sending and receiving use as well.
    const struct {
        const char* layer;
        uint16_t cls, rc, rs;
    } send[] = {{"ASO", 1, a->asoRc, a->asoRs}, {"P2O", 2, a->p2oRc, a->p2oRs}, {"P1O", 3, a->p1oRc, a->p1oRs}},
      recv[] = {{"P1I", 13, a->p1iRc, a->p1iRs}, {"P2I", 14, a->p2iRc, a->p2iRs}, {"ASI", 15, a->asiRc, a->asiRs}};
    for (const auto& l : send)
        if (l.rc != 0) errorLines("\n", "HLNCTL_ssa", l.layer, l.cls, l.rc, l.rs, 0, 0, false);
    if (a->recvLastActivity != 0) {
        std::printf("\nHLNCTL_ssa R_ASP last activity d/t  is %s\n", date(a->recvLastActivity).c_str());
        if (a->messagesReceived != 0) std::printf("HLNCTL_ssa Number of messages rcvd  is %u\n", a->messagesReceived);
    }
    // Collects whether anything was there to show, an activity time or an rc in one of the six
    // layers, and so picks the closing line. The hold and enabled lines at the top are printed
    // regardless and do not count.
    bool any = a->sendLastActivity != 0 || a->recvLastActivity != 0;
    for (const auto& l : recv)
        if (l.rc != 0) errorLines("\n", "HLNCTL_ssa", l.layer, l.cls, l.rc, l.rs, 0, 0, false);
    for (const auto& l : send) any = any || l.rc != 0;
    for (const auto& l : recv) any = any || l.rc != 0;
    if (any) std::printf("\nHLNCTL_ssa End of ACT ASP entry status information\n\n");
    else std::printf("\nHLNCTL_ssa There is no other status information in this ASP entry\n\n");
}

void iscParameters(ACT_HEADER*, const ACT_ISC_ENTRY* c) {
    const std::string node = text(c->partnerNode), gateway = text(c->gatewayNode);
    std::printf("\nHLNCTL_dsc ISC parameters for partner node %s are:\n\n", node.c_str());
    std::printf("HLNCTL_dsc Partner ZIBOL Link node name   is %s\n", node.c_str());
    // Without a gateway node the line is left out, and so is the hint to the gateway's own
    // parameters at the end.
    if (!gateway.empty()) std::printf("HLNCTL_dsc Gateway ZIBOL Link node name   is %s\n", gateway.c_str());
    std::printf("HLNCTL_dsc ACT ISC flag byte content      is %2.2X\n\n", c->iscFlags);
    if (c->symbolicDestination[0] != '\0') {
        std::printf("HLNCTL_dsc SNA APPC symb destination name is %s\n", S(c->symbolicDestination));
        if (c->tpName[0] != '\0') std::printf("HLNCTL_dsc Partner TP name for MSG        is %s\n", S(c->tpName));
        std::printf("\n");
    } else {
        std::printf("HLNCTL_dsc Partner SNA APPC connection    is not defined\n\n");
    }
    if (c->hostName[0] != '\0') {
        std::printf("HLNCTL_dsc Partner TCP/IP host name       is %s\n", S(c->hostName));
        std::printf("HLNCTL_dsc Partner TCP/IP msg port number is %d\n", c->msgPort);
        if (c->mscPort != 0) std::printf("HLNCTL_dsc Partner TCP/IP msc port number is %d\n", c->mscPort);
        std::printf("\n");
    } else {
        std::printf("HLNCTL_dsc Partner TCP/IP address         is not available\n\n");
    }
    std::printf("HLNCTL_dsc Conversation security user id  is %s\n",
                c->csi[0].userId[0] != '\0' ? S(c->csi[0].userId) : "not specified");
    // The stored password is only obscured: nothing of it is shown, in
    // clear or as stored, only whether there is one.
    if (c->csi[0].state == OZW_CSI_STATE_NONE) {
        std::printf("HLNCTL_dsc Conversation security password is not specified\n\n");
    } else {
        std::printf("HLNCTL_dsc Conversation security password is specified\n");
        // A state that is neither none nor DES is shown as the internal method, so a further state
        // would need its own case here.
        std::printf("HLNCTL_dsc Password is encrypted using    the %s method\n\n",
                    c->csi[0].state == OZW_CSI_STATE_DES ? "DES" : "Z/L internal");
    }
    if (!gateway.empty())
        std::printf("HLNCTL_dsc Display ISC parameters of gateway node %s via dpc %s\n\n", gateway.c_str(), gateway.c_str());
}

void iscStatus(ACT_HEADER*, const ACT_ISC_ENTRY* c) {
    std::printf("\nHLNCTL_ssc ACT ISC entry status information (%s):\n", S(c->partnerNode));
    // One row per activity that has a time of its own. The even-numbered er class 32 goes with the
    // TPO and TPI rows and 33 with TCO and TCI. The report flag is set for the two outgoing rows
    // alone, since the partner's error report belongs to sending.
    const struct {
        const char* layer;
        const char* heading;
        const char* idle;
        uint32_t time;
        uint16_t cls, erClass, rc, rs, er;
        bool report;
    } blocks[] = {
        {"TPO", "TPO error found on", "TPO last activity d/t    is", c->outApplLastActivity, 4, 32, c->outApplRc,
         c->outApplRs, c->outApplErr, true},
        {"TCO", "TCO error found on", "TCO last activity d/t    is", c->outTcpLastActivity, 5, 33, c->outTcpRc,
         c->outTcpRs, c->outTcpErr, true},
        {"TPI", "TPI error found on", "TPI last activity d/t    is", c->inApplLastActivity, 11, 32, c->inApplRc,
         c->inApplRs, c->inApplErr, false},
        {"TCI", "TCI error found on", "TCI last activity d/t    is", c->inTcpLastActivity, 12, 33, c->inTcpRc,
         c->inTcpRs, c->inTcpErr, false},
        {"TPI", "TPI routing process error found on", "TPI last routing d/t     is", c->inApplLastRouting, 11, 32,
         c->inApplRouteRc, c->inApplRouteRs, c->inApplRouteErr, false},
        {"TCI", "TCI routing process error found on", "TCI last activity d/t    is", c->inTcpLastRouting, 12, 33,
         c->inTcpRouteRc, c->inTcpRouteRs, c->inTcpRouteErr, false},
    };
    bool any = false;
    // A row with an rc gets the error heading and its code lines; a row without one but with a
    // time gets the plain activity line; a row with neither prints nothing.
    for (const auto& b : blocks) {
        const std::string when = date(b.time);
        any = any || b.time != 0;
        if (b.rc != 0) {
            std::printf("\nHLNCTL_ssc %s %s\n", b.heading, when.c_str());
            // Example: a TCO row with rc 12, rs 5 and er 10061 gives three lines: the rc in class
            // 5, the rs in the class that the rc yields, and the er as socket error 61.
            errorLines("", "HLNCTL_ssc", b.layer, b.cls, b.rc, b.rs, b.erClass, b.er, true);
            if (b.report && c->errReportRc != 0)
                reportLine("HLNCTL_ssc", statusReportRc(c->errReportRc), c->errReportDiag, "\n");
        } else if (b.time != 0) {
            std::printf("\nHLNCTL_ssc %s %s\n", b.idle, when.c_str());
        }
    }
    // P1R is explained in class 13, the class that P1I uses too.
    if (c->p1RouteRc != 0) errorLines("\n", "HLNCTL_ssc", "P1R", 13, c->p1RouteRc, c->p1RouteRs, 0, 0, false);
    // The outgoing routing codes have no time in these rows, so they are printed without a
    // heading, set off by an empty line.
    const struct {
        const char* layer;
        uint16_t cls, erClass, rc, rs, er;
    } routes[] = {{"TPO", 4, 32, c->outApplRouteRc, c->outApplRouteRs, c->outApplRouteErr},
                  {"TCO", 5, 33, c->outTcpRouteRc, c->outTcpRouteRs, c->outTcpRouteErr}};
    for (const auto& r : routes) {
        if (r.rc == 0) continue;
        errorLines("\n", "HLNCTL_ssc", r.layer, r.cls, r.rc, r.rs, r.erClass, r.er, true);
        // These codes read the report kept for routing, not the one for normal sending, and use
        // the reading of the analysis, where whatever is not "08" becomes 12.
        if (c->routeErrReportRc != 0)
            reportLine("HLNCTL_ssc", analysisReportRc(c->routeErrReportRc), c->routeErrReportDiag, "\n");
    }
    if (c->p1RouteRc == 0 && c->messagesRouted != 0)
        std::printf("\nHLNCTL_ssc Nr of messages routed    is %u\n", c->messagesRouted);
    if (any) std::printf("\nHLNCTL_ssc End of ACT ISC entry status information\n\n");
    else std::printf("HLNCTL_ssc No status information in ACT ISC entry for %s\n\n", S(c->partnerNode));
}

// Builds a key of at most six upper case characters from one or two words. The second word is
// taken only if the first has at most four characters, so that after the blank at least one
// position remains. Example: "ab" and "cdef" give "AB CDE".
void explainCode(const char* first, const char* second) {
    std::string code;
    for (size_t i = 0; first[i] != '\0' && i < 6; ++i) code += static_cast<char>(std::toupper(static_cast<unsigned char>(first[i])));
    if (second[0] != '\0' && std::strlen(first) <= 4) {
        code += ' ';
        for (size_t i = 0; second[i] != '\0' && code.size() < 6; ++i)
            code += static_cast<char>(std::toupper(static_cast<unsigned char>(second[i])));
    }
    char diag[8] = {};
    std::snprintf(diag, sizeof diag, "%.6s", code.c_str());
    // Room for three lines; the loop below trusts the returned count to stay within that.
    char lines[3][OZW_XDC_LINE];
    const int n = ozwxdc(diag, lines);
    for (int i = 0; i < n; ++i) std::printf("\nHLNCTL_xdc %s", lines[i]);
    std::printf("\n");
}

// --- analysis ---

void scan(ACT_HEADER* act) {
    std::printf("\nHLNCTL_act Scanning the ACT for error information\n");
    bool found = false;
    for (int i = 0; i < act->aspCount; ++i) {
        const ACT_ASP_ENTRY* a = ozwAspAt(act, i);
        // The hint lines begin with a line end and have none at their end; the closing printf
        // finishes the last one.
        if (a->asoRc != 0) std::printf("\nHLNCTL_act Sending process error,   to analyze, enter  asa %s", S(a->localAsp));
        if (a->p1iRc != 0) std::printf("\nHLNCTL_act Receiving process error, to analyze, enter  ara %s", S(a->localAsp));
        found = found || a->asoRc != 0 || a->p1iRc != 0;
    }
    for (int i = 0; i < act->iscCount; ++i) {
        const ACT_ISC_ENTRY* c = ozwIscAt(act, i);
        // The codes of outgoing routing are not tested, because routing shows them only when the
        // P1 routing code is set too.
        const bool routed = c->p1RouteRc != 0 || c->inApplRouteRc != 0 || c->inTcpRouteRc != 0;
        const bool received = c->inApplRc != 0 || c->inTcpRc != 0;
        if (routed) std::printf("\nHLNCTL_act Routing process error,   to analyze, enter  arc %s", S(c->partnerNode));
        if (received) std::printf("\nHLNCTL_act Receiving process error, to analyze, enter  aic %s", S(c->partnerNode));
        found = found || routed || received;
    }
    if (act->inApplRc != 0 || act->inTcpRc != 0 || act->inP1Rc != 0) {
        std::printf("\nHLNCTL_act Receiving process error, to analyze, enter  aih");
        found = true;
    }
    if (!found) std::printf("\nHLNCTL_act No information for error analysis found\n\n");
    else std::printf("\n\n");
}

// Follows the error down from ASO through P2O and P1O to the transports and stops at the layer
// that found it. Example: ASO 80 and P2O 12 print the ASO rc, then the P2O rc and rs, and nothing
// of P1O or the transports.
void sending(ACT_HEADER* act, const ACT_ASP_ENTRY* a) {
    const std::string name = text(a->localAsp);
    if (a->asoRc == 0) {
        std::printf("\nHLNCTL_asa No error information for sending ASP %s\n\n", name.c_str());
        return;
    }
    std::printf("\nHLNCTL_asa Error analysis for sending ASP %s:\n", name.c_str());
    std::printf("HLNCTL_asa Sending ASP last activity d/t is %s\n\n", date(a->sendLastActivity).c_str());
    // A layer's code below 80 says that it found the error; 80 and above
    // that it passes on one from below. The finding layer's reason code is
    // shown also when it is 0.
    const uint16_t asoNext = codeLine("", "HLNCTL_asa", "ASO", "rc", 1, a->asoRc);
    if (a->asoRc < 80) {
        codeLine("", "HLNCTL_asa", "ASO", "rs", asoNext, a->asoRs);
        return;
    }
    const struct {
        const char* layer;
        uint16_t cls, rc, rs;
    } lower[] = {{"P2O", 2, a->p2oRc, a->p2oRs}, {"P1O", 3, a->p1oRc, a->p1oRs}};
    // A layer with 80 or above prints nothing and leads on to the next one. If both pass the error
    // on, the cause is in the ISC entry of the partner node.
    for (const auto& l : lower) {
        if (l.rc < 80) {
            const uint16_t next = codeLine("", "HLNCTL_asa", l.layer, "rc", l.cls, l.rc);
            codeLine("", "HLNCTL_asa", l.layer, "rs", next, l.rs);
            return;
        }
    }
    // The copy takes eight bytes and the ninth stays zero, so the lookup gets an ended string even
    // when the name fills all eight.
    char node[9] = {};
    std::memcpy(node, a->partnerNode, 8);
    // The lookup goes by node name alone, so ASPs with the same partner node are shown the same
    // transport codes.
    const ACT_ISC_ENTRY* c = ozwlce(node, act);
    if (c == nullptr) {
        failLine("\nHLNCTL_lce No ACT ISC entry found for partner node %s\n\n", node);
        return;
    }
    const struct {
        const char* layer;
        uint16_t cls, erClass, rc, rs, er;
    } transports[] = {{"TPO", 4, 32, c->outApplRc, c->outApplRs, c->outApplErr},
                      {"TCO", 5, 33, c->outTcpRc, c->outTcpRs, c->outTcpErr}};
    for (const auto& t : transports) {
        // With 99 the partner's error report takes the place of the rs and er lines. Other nonzero
        // codes are explained from the entry itself.
        if (t.rc == 99) {
            codeLine("", "HLNCTL_asa", t.layer, "rc", t.cls, t.rc);
            reportLine("HLNCTL_asa", analysisReportRc(c->errReportRc), c->errReportDiag, "\n\n");
        } else if (t.rc != 0) {
            errorLines("", "HLNCTL_asa", t.layer, t.cls, t.rc, t.rs, t.erClass, t.er, true);
            std::printf("\n");
        }
    }
}

// The way up: P1I, then P2I, then ASI, printing only the layer that found the error. The limit
// here is 85, not the 80 of sending. Example: P1I 85 and P2I 20 print the P2I codes alone. ASI is
// last and is shown whatever its value, also when it is 0.
void receiving(ACT_HEADER*, const ACT_ASP_ENTRY* a) {
    const std::string name = text(a->localAsp);
    if (a->p1iRc == 0) {
        std::printf("\nHLNCTL_ara No error information found for receiving ASP %s\n\n", name.c_str());
        return;
    }
    std::printf("\n\nHLNCTL_ara Error analysis for receiving ASP %s:\n", name.c_str());
    std::printf("HLNCTL_ara Receiving ASP activity d/t is %s\n", date(a->recvLastActivity).c_str());
    if (a->p1iRc < 85) errorLines("\n", "HLNCTL_ara", "P1I", 13, a->p1iRc, a->p1iRs, 0, 0, false);
    else if (a->p2iRc < 85) errorLines("\n", "HLNCTL_ara", "P2I", 14, a->p2iRc, a->p2iRs, 0, 0, false);
    else errorLines("\n", "HLNCTL_ara", "ASI", 15, a->asiRc, a->asiRs, 0, 0, false);
}

void routing(ACT_HEADER*, const ACT_ISC_ENTRY* c) {
    const std::string node = text(c->partnerNode);
    // There is no return here: with all three codes 0 the loop prints nothing, and the test of the
    // P1 code further down ends the line and leaves.
    if (c->inApplRouteRc == 0 && c->inTcpRouteRc == 0 && c->p1RouteRc == 0)
        std::printf("\nHLNCTL_arc No error information for routing process to %s", node.c_str());
    const struct {
        const char* layer;
        uint16_t cls;
        uint32_t time;
        uint16_t rc, rs, er;
    } inbound[] = {{"TPI", 11, c->inApplLastRouting, c->inApplRouteRc, c->inApplRouteRs, c->inApplRouteErr},
                   {"TCI", 12, c->inTcpLastRouting, c->inTcpRouteRc, c->inTcpRouteRs, c->inTcpRouteErr}};
    for (const auto& in : inbound) {
        if (in.rc == 0) continue;
        std::printf("\nHLNCTL_arc %s error analysis for routing process to %s:\n", in.layer, node.c_str());
        std::printf("HLNCTL_arc Routing process activity d/t is %s\n", date(in.time).c_str());
        const uint16_t next = codeLine("", "HLNCTL_arc", in.layer, "rc", in.cls, in.rc);
        // From 86 on only the rc line is shown. Below that the er is explained in the class that
        // the rc yields, the same as for the rs, and not in class 32 or 33.
        if (in.rc < 86 && in.rs != 0) {
            codeLine("", "HLNCTL_arc", in.layer, "rs", next, in.rs);
            if (in.er != 0) codeLine("", "HLNCTL_arc", in.layer, "er", next, in.er);
        }
    }
    // Without a P1 routing code the outgoing codes are not looked at, even if they are set.
    if (c->p1RouteRc == 0) {
        std::printf("\n");
        return;
    }
    // Below 80 the P1 layer found the error itself and its own codes are shown. From 80 on the P1
    // code is not printed, and the outgoing transport codes explain the error instead.
    if (c->p1RouteRc < 80) {
        const uint16_t next = codeLine("\n", "HLNCTL_arc", "P1R", "rc", 13, c->p1RouteRc);
        if (c->p1RouteRs != 0) codeLine("", "HLNCTL_arc", "P1R", "rs", next, c->p1RouteRs);
        return;
    }
    const struct {
        const char* layer;
        uint16_t cls, erClass, rc, rs, er;
    } outbound[] = {{"TPO", 4, 32, c->outApplRouteRc, c->outApplRouteRs, c->outApplRouteErr},
                    {"TCO", 5, 33, c->outTcpRouteRc, c->outTcpRouteRs, c->outTcpRouteErr}};
    for (const auto& out : outbound) {
        // As in sending, but with the report and codes kept for routing. Example: P1 code 80 with
        // TCO 99 prints the TCO rc line and then the partner's report.
        if (out.rc == 99) {
            codeLine("\n", "HLNCTL_arc", out.layer, "rc", out.cls, out.rc);
            reportLine("HLNCTL_arc", analysisReportRc(c->routeErrReportRc), c->routeErrReportDiag, "\n");
        } else if (out.rc != 0) {
            errorLines("\n", "HLNCTL_arc", out.layer, out.cls, out.rc, out.rs, out.erClass, out.er, true);
        }
    }
    std::printf("\n");
}

void inbound(ACT_HEADER*, const ACT_ISC_ENTRY* c) {
    const std::string node = text(c->partnerNode);
    // Does not return: the loop skips both rows, and the last printf ends this line.
    if (c->inApplRc == 0 && c->inTcpRc == 0)
        std::printf("\nHLNCTL_aic No error information for receiving process from %s", node.c_str());
    const struct {
        const char* layer;
        uint16_t cls, erClass;
        uint32_t time;
        uint16_t rc, rs, er;
    } sides[] = {{"TPI", 11, 32, c->inApplLastActivity, c->inApplRc, c->inApplRs, c->inApplErr},
                 {"TCI", 12, 33, c->inTcpLastActivity, c->inTcpRc, c->inTcpRs, c->inTcpErr}};
    for (const auto& s : sides) {
        if (s.rc == 0) continue;
        std::printf("\nHLNCTL_aic %s error analysis for receiving process from %s:\n", s.layer, node.c_str());
        std::printf("HLNCTL_aic Receiving process activity d/t is %s\n", date(s.time).c_str());
        const uint16_t next = codeLine("", "HLNCTL_aic", s.layer, "rc", s.cls, s.rc);
        if (s.rs != 0) codeLine("", "HLNCTL_aic", s.layer, "rs", next, s.rs);
        // An er equal to the rs would repeat the same number and is left out. Unlike in
        // errorLines, an er is also shown when the rs is 0, and its class is fixed by the layer.
        if (s.er != 0 && s.er != s.rs) codeLine("", "HLNCTL_aic", s.layer, "er", s.erClass, s.er);
    }
    std::printf("\n");
}

// Works on the codes in the ACT header, which belong to no ASP or ISC entry. The transports come
// first; the P1 codes appear below a transport that passes the error on, or by themselves when
// neither transport has one.
void unsolicited(ACT_HEADER* act) {
    const struct {
        const char* layer;
        const char* heading;
        uint16_t cls;
        uint32_t time;
        uint16_t rc, rs, er;
    } sides[] = {{"TPI", "Unsolicited receiving SNA APPC process error", 11, act->inApplLastActivity, act->inApplRc,
                  act->inApplRs, act->inApplErr},
                 {"TCI", "Unsolicited receiving TCP/IP process error", 12, act->inTcpLastActivity, act->inTcpRc,
                  act->inTcpRs, act->inTcpErr}};
    for (const auto& s : sides) {
        if (s.rc == 0) continue;
        std::printf("\nHLNCTL_aih %s\n", s.heading);
        std::printf("HLNCTL_aih Receiving process activity d/t is %s\n", date(s.time).c_str());
        // Not const, because the class moves on: the rs line replaces it, so the er is explained
        // in the class of the rs, or in that of the rc when the rs is 0.
        uint16_t next = codeLine("\n", "HLNCTL_aih", s.layer, "rc", s.cls, s.rc);
        if (s.rc < 86) {
            if (s.rs != 0) next = codeLine("", "HLNCTL_aih", s.layer, "rs", next, s.rs);
            if (s.er != 0) codeLine("", "HLNCTL_aih", s.layer, "er", next, s.er);
        } else if (act->inP1Rc != 0) {
            const uint16_t p1 = codeLine("", "HLNCTL_aih", "P1I", "rc", 13, act->inP1Rc);
            if (act->inP1Rs != 0) codeLine("", "HLNCTL_aih", "P1I", "rs", p1, act->inP1Rs);
        }
        std::printf("\n");
    }
    // Reached with both transport codes 0, when the loop has printed nothing; this is where an
    // error of the P1 layer alone, or the lack of any error, is reported.
    if (act->inApplRc == 0 && act->inTcpRc == 0) {
        if (act->inP1Rc != 0) {
            std::printf("\nHLNCTL_aih Unsolicited receiving process error at the P1 layer\n");
            std::printf("HLNCTL_aih Receiving process activity d/t is %s\n", date(act->inP1LastActivity).c_str());
            errorLines("\n", "HLNCTL_aih", "P1I", 13, act->inP1Rc, act->inP1Rs, 0, 0, false);
        } else {
            std::printf("\nHLNCTL_aih No error information in the ACT ASP header\n\n");
        }
    }
}

// --- configuration export ---

namespace {

// The export file's writer: stops writing after the first failure.
class Writer {
public:
    // Borrows the stream and does not close it; exportConfiguration has to do that on every way
    // out.
    explicit Writer(FILE* f) : f_(f) {}
    bool ok() const { return ok_; }
    // The attribute lets the compiler check arguments against the format. It counts the hidden
    // this as the first parameter, hence 2 and 3.
    void put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // This return must stay before va_start, since each va_start needs its va_end.
        if (!ok_) return;
        va_list args;
        va_start(args, format);
        if (std::vfprintf(f_, format, args) < 0) ok_ = false;
        va_end(args);
    }
    // The value goes in as an argument, not as part of the format, so a percent sign in a name is
    // written as it is. Text literals choose this overload because a pointer does not convert to
    // int; small number fields widen to the int one.
    void key(const char* name, const std::string& value) { put("      %-22s = %s\n", name, value.c_str()); }
    void key(const char* name, int value) { put("      %-22s = %d\n", name, value); }
    void keyChar(const char* name, unsigned char value) { put("      %-22s = %c\n", name, value); }
    void hash() { put("\n%s\n", std::string(78, '#').c_str()); }
    // One # and 77 equals signs make 78 columns, the width of hash. Both begin with a line end, so
    // a heading put just before them needs none of its own.
    void rule() { put("\n#%s\n", std::string(77, '=').c_str()); }
    // Output is buffered, so a full disk may show up only here and not in put. The failure is kept
    // in ok_, which never goes back to true, so a caller may ignore the answer and ask later.
    bool flush() {
        if (ok_ && (std::fflush(f_) != 0 || std::ferror(f_))) ok_ = false;
        return ok_;
    }

private:
    FILE* f_;
    bool ok_ = true;
};

const char* yesNo(unsigned char flag) { return flag ? "yes" : "no"; }

}  // namespace

// Writes three sections in a fixed order: the header as ACTH, one ACTA block per ASP entry and one
// ACTC block per ISC entry. The success line of a section is printed only after its data has been
// flushed; a failed flush closes the file and ends the export.
void exportConfiguration(ACT_HEADER* act, const char* file) {
    // Mode "w" empties an existing file at once, before anything new has been written.
    FILE* f = std::fopen(file, "w");
    if (f == nullptr) {
        // Saved first, because the output in failLine may change errno before strerror reads it.
        const int e = errno;
        failLine("\nHLNCTL_cxi Open configuration file '%s' failed\n", file);
        std::printf("HLNCTL_cxi UXQ: %s \n\n", std::strerror(e));
        return;
    }
    std::printf("\nHLNCTL_cxi ACT configuration file '%s' is being created\n", file);
    Writer w(f);
    w.hash();
    w.put("# ZIBOL Link UXQ OZWACT Configuration of %s", formatTime(static_cast<uint32_t>(std::time(nullptr)), "%c").c_str());
    w.hash();
    w.put("\n\n");
    w.put("ACTH:\n");
    w.key("local_node", text(act->localNode));
    w.key("sleep_time_interval", act->sleepInterval);
    w.key("retry_time_interval", act->retryInterval);
    w.key("trace_file_directory", text(act->traceDirectory));
    w.key("tpi_trace_level", act->tpiTraceLevel);
    w.key("tci_trace_level", act->tciTraceLevel);
    w.put("\n\n");
    if (!w.flush()) return (void)std::fclose(f);
    std::printf("\nHLNCTL_cxh ACT header parameters successfully exported\n");

    w.rule();
    w.put("# ZIBOL Link UXQ OZWACT ASP entries");
    w.rule();
    // Asking ok in the condition ends the loop at the first entry that could not be written,
    // instead of running through the rest without effect.
    for (int i = 0; i < act->aspCount && w.ok(); ++i) {
        const ACT_ASP_ENTRY* a = ozwAspAt(act, i);
        w.put("\nACTA:\n");
        w.key("local_asp", text(a->localAsp));
        w.key("free_form_name", text(a->freeFormName));
        w.key("local_mtp", text(a->localMtp));
        w.key("send_queue_1", text(a->sendQueue[0]));
        w.key("send_queue_2", text(a->sendQueue[1]));
        w.key("send_queue_3", text(a->sendQueue[2]));
        w.key("receive_queue", text(a->receiveQueue));
        w.key("ack_wait_queue", text(a->ackWaitQueue));
        w.key("partner_asp", text(a->partnerAsp));
        w.key("partner_mtp", text(a->partnerMtp));
        w.key("partner_node", text(a->partnerNode));
        // Here 1, 2 and other values are kept apart, so an unset connection type is exported as
        // "none".
        w.key("pref_connection_type", a->prefConnection == 1 ? "sna" : a->prefConnection == 2 ? "tcp/ip" : "none");
        w.key("encrypt_msg_text", yesNo(a->encrypt));
        w.key("authenticate_msg_text", yesNo(a->authenticate));
        w.keyChar("transfer_format", a->transferFormat);
        w.keyChar("msg_text_encoding", a->textEncoding);
        w.key("user_exit_flag_1", a->userExitFlag1);
        w.key("user_exit_flag_2", a->userExitFlag2);
        w.key("automatic_asp_start", yesNo(a->autoStart));
        w.key("asp_in_hold", yesNo(a->inHold));
        w.key("asp_disabled", yesNo(a->disabled));
        w.key("asp_trace_level", a->traceLevel);
        w.rule();
        // Flushing after every entry brings a write error to light at that entry. The answer is
        // not needed, as the loop condition reads the stored state.
        w.flush();
    }
    w.put("# ZIBOL Link UXQ OZWACT ASP section end");
    w.rule();
    w.put("\n\n");
    if (!w.flush()) return (void)std::fclose(f);
    std::printf("HLNCTL_cxa ASP parameters successfully exported\n");

    w.rule();
    w.put("# ZIBOL Link UXQ OZWACT ISC entries");
    w.rule();
    for (int i = 0; i < act->iscCount && w.ok(); ++i) {
        const ACT_ISC_ENTRY* c = ozwIscAt(act, i);
        w.put("\nACTC:\n");
        w.key("partner_node", text(c->partnerNode));
        w.key("gateway_node", text(c->gatewayNode));
        w.key("symbolic_destination", text(c->symbolicDestination));
        w.key("partner_host_name", text(c->hostName));
        w.key("msg_port_number", c->msgPort);
        w.key("msc_port_number", c->mscPort);
        w.key("client_user_id", text(c->csi[0].userId));
        // The fixed characters only mark that a password is stored; neither its content nor its
        // length reaches the file. Without one the key is still written, with an empty value.
        if (c->csi[0].state != OZW_CSI_STATE_NONE) w.key("client_password", "XXXXXXXX");
        else w.put("      %-22s = \n", "client_password");
        w.rule();
        w.flush();
    }
    w.put("# ZIBOL Link UXQ OZWACT ISC section end");
    w.rule();
    w.put("\n");
    if (!w.flush()) return (void)std::fclose(f);
    std::printf("HLNCTL_cxc Partner node parameters successfully exported\n");

    std::printf("\nHLNCTL_cxt ACT configuration successfully exported\n\n");
    w.hash();
    w.put("# ZIBOL Link UXQ OZWACT Configuration Export File End");
    w.hash();
    w.put("\n\n");
    w.flush();
    std::fclose(f);
}

}  // namespace hlnshow
