// The probe, the conversation security information and the error report.
// The CSI travels with its own seed and time stamp: it hides the password
// from a casual look at the line, it does not protect it.
#include <arpa/inet.h>
#include <netdb.h>
#include <string.h>  // explicit_bzero: a cleared secret stays cleared
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "basetool/scramble.h"
#include "hlconst.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlnkcomn/textsec.h"
#include "pdu_prefix.h"

using namespace ozw;

namespace {

const unsigned char kMethodScrambled = 0xF0;
const unsigned char kMethodNone = 0xF3;
const unsigned char kProbeTest = 0xE3;    // EBCDIC "T"
const unsigned char kProbeChange = 0xC3;  // EBCDIC "C"

// The user id (at most 8 characters) in EBCDIC, zero-terminated.
void userInEbcdic(const char* userId, unsigned char* out) {
    char text[9] = {};
    std::strncpy(text, userId ? userId : "", 8);
    ozwate(text, text);
    std::memcpy(out, text, 9);
}

// Closes the constructed element that starts at start and ends at end.
unsigned char* closeElement(unsigned char* start, unsigned char* end, uint16_t id) {
    putPrefix(start, id, static_cast<uint16_t>(end - start));
    return end;
}

unsigned char* address(unsigned char* at, uint16_t id, const char* system, const char* node, const char* asp) {
    unsigned char* e = ozwisz(at + 4, OZW_ID_SYSTEM_ID, system);
    e = ozwisz(e, OZW_ID_NODE, node);
    e = ozwisz(e, OZW_ID_ASP, asp);
    return closeElement(at, e, id);
}

}  // namespace

unsigned char* ozwGcsi(void* element, const char* /*nodeName*/, const char* userId, char* password,
                       const unsigned char* method) {
    unsigned char* e = static_cast<unsigned char*>(element);
    uint32_t clock = static_cast<uint32_t>(std::time(nullptr));
    unsigned char pw[8] = {};
    std::memcpy(pw, password, strnlen(password, 8));
    bool scrambled = method && *method == 1;
    unsigned char value[8] = {};
    if (scrambled) {
        char text[9] = {};
        std::memcpy(text, pw, 8);
        ozwate(text, text);
        unsigned char user[9], keystream[8];
        userInEbcdic(userId, user);
        csiKeystream(user, clock, keystream);
        for (int i = 0; i < 8; ++i) value[i] = static_cast<unsigned char>(keystream[i] ^ text[i]);
        explicit_bzero(text, sizeof text);
        explicit_bzero(keystream, sizeof keystream);
    }
    explicit_bzero(pw, sizeof pw);
    explicit_bzero(password, 8);

    putPrefix(e, OZW_ID_CSI_PASSWORD, 12);
    std::memcpy(e + 4, value, 8);
    e += 12;
    putPrefix(e, OZW_ID_CSI_CONTROL, 8);
    uint32_t stamp = ozwlsw(clock);
    std::memcpy(e + 4, &stamp, 4);
    e += 8;
    return ozwiuc(e, OZW_ID_CSI_METHOD, scrambled ? kMethodScrambled : kMethodNone);
}

uint16_t ozwRcsi(const void* csi, const char* /*nodeName*/, char* userId, char* password, FILE* trace) {
    std::memset(userId, 0, 9);
    std::memset(password, 0, 9);
    const DE_PFX* user = ozwlde(csi, OZW_ID_CSI_USER);
    if (!user) {
        if (trace) std::fputs("\nOZWCSC_rsi Client user data element is missing\n", trace);
        return OZW_CSI_NO_USER;
    }
    std::size_t n = deLength(user) - 4;
    if (n > 8) n = 8;
    std::memcpy(userId, reinterpret_cast<const unsigned char*>(user) + 4, n);
    userId[n] = 0;
    ozweta(userId, userId);
    unsigned char method = 0;
    if (ozwgxc(&method, csi, OZW_ID_CSI_METHOD, 0, 1) != 0) {
        if (trace) std::fputs("\nOZWCSC_rsi Password encryption method data element is missing\n", trace);
        return OZW_CSI_NO_METHOD;
    }
    if (method != kMethodScrambled) {
        if (trace) std::fprintf(trace, "\nOZWCSC_rsi Password encryption method %X is invalid in Z/L UXQ\n", method);
        return OZW_CSI_BAD_METHOD;
    }
    // A fixed-length element of another length is as good as missing.
    const DE_PFX* scrambled = ozwlde(csi, OZW_ID_CSI_PASSWORD);
    if (!scrambled || deLength(scrambled) != 12) {
        if (trace) std::fputs("\nOZWCSC_rsi Password data element is missing\n", trace);
        return OZW_CSI_NO_PASSWORD;
    }
    const DE_PFX* control = ozwlde(csi, OZW_ID_CSI_CONTROL);
    if (!control || deLength(control) != 8) {
        if (trace) std::fputs("\nOZWCSC_rsi Password encryption control info is missing\n", trace);
        return OZW_CSI_NO_CONTROL;
    }
    uint32_t stamp;
    std::memcpy(&stamp, reinterpret_cast<const unsigned char*>(control) + 4, 4);
    unsigned char ebcdicUser[9], keystream[8];
    userInEbcdic(userId, ebcdicUser);
    csiKeystream(ebcdicUser, ozwlsw(stamp), keystream);
    const unsigned char* value = reinterpret_cast<const unsigned char*>(scrambled) + 4;
    for (int i = 0; i < 8; ++i) password[i] = static_cast<char>(value[i] ^ keystream[i]);
    password[8] = 0;
    ozweta(password, password);
    explicit_bzero(keystream, sizeof keystream);
    return OZW_CSI_OK;
}

void ozwGerr(ERR_REPORT* report, const char* diagnostic) {
    report->length = 25;
    report->id = OZW_ID_RECEIPT;
    report->rcLength = 6;
    report->rcId = OZW_ID_RECEIPT_RC;
    report->rc[0] = 0xF0;
    report->rc[1] = 0xF8;
    report->diagLength = 10;
    report->diagId = OZW_ID_RECEIPT_DIAG;
    char text[7] = {};
    std::strncpy(text, diagnostic ? diagnostic : "", 6);
    for (int i = 0; i < 6; ++i) report->diag[i] = ozwAsciiToEbcdic[static_cast<unsigned char>(text[i])];
    report->typeLength = 5;
    report->typeId = OZW_ID_SYSTEM_TYPE;
    report->systemType = 0xD5;
}

void ozwGprb(void* probe, P1_PARM_AREA* p1, ACT_HEADER* act, ACT_ISC_ENTRY* isc) {
    unsigned char* start = static_cast<unsigned char*>(probe);
    unsigned char* e = start + 4;
    e = address(e, OZW_ID_ORIG_ADDR, p1->origSystem, p1->origNode, p1->origAsp);
    e = address(e, OZW_ID_RECIP_ADDR, p1->recipSystem, p1->recipNode, p1->recipAsp);
    if (p1->origMtp[0] || p1->recipMtp[0]) {
        unsigned char* names = e;
        e = ozwisz(names + 4, OZW_ID_ORIG_MTP, p1->origMtp);
        e = ozwisz(e, OZW_ID_RECIP_MTP, p1->recipMtp);
        e = closeElement(names, e, OZW_ID_MTP_NAMES);
    }
    unsigned char function = p1->probeCode > 0x20 ? p1->probeCode : kProbeTest;
    e = ozwiuc(e, OZW_ID_PROBE_FUNCTION, function);
    if (act && isc && isc->csi[0].state != OZW_CSI_STATE_NONE) {
        unsigned char* csi = e;
        char user[9] = {};
        std::memcpy(user, isc->csi[0].userId, 8);
        char clear[9];
        ozwAdec(act, isc, clear, 1);
        e = ozwisz(csi + 4, OZW_ID_CSI_USER, user);
        e = ozwGcsi(e, isc->partnerNode, user, clear, &isc->pwMethod);
        e = closeElement(csi, e, OZW_ID_CSI);
    }
    if (function == kProbeChange) {
        unsigned char* csi = e;
        e = ozwisz(csi + 4, OZW_ID_CSI_USER, p1->newCsiUser);
        if (p1->newCsiPassword[0]) {
            const unsigned char method = isc ? isc->pwMethod : 1;
            e = ozwGcsi(e, p1->recipNode, p1->newCsiUser, p1->newCsiPassword, &method);
        }
        e = closeElement(csi, e, OZW_ID_NEW_CSI);
    }
    closeElement(start, e, OZW_ID_PROBE);
}

bool ozwCsiTime(const void* csi, uint32_t* stamp) {
    const DE_PFX* control = ozwlde(csi, OZW_ID_CSI_CONTROL);
    if (!control || deLength(control) != 8) return false;
    uint32_t network;
    std::memcpy(&network, reinterpret_cast<const unsigned char*>(control) + 4, 4);
    *stamp = ozwlsw(network);
    return true;
}

uint32_t ozwCsiWindow() {
    constexpr uint32_t kDefaultWindow = 600;  // ten minutes
    constexpr uint32_t kLongestWindow = 86400;  // a day
    const char* setting = std::getenv("QRX_HL_CSI_WINDOW_S");
    if (!setting || !*setting) return kDefaultWindow;
    char* end = nullptr;
    const unsigned long seconds = std::strtoul(setting, &end, 10);
    return *end == 0 && seconds > 0 && seconds <= kLongestWindow ? static_cast<uint32_t>(seconds) : kDefaultWindow;
}

namespace {

// Whether address (numeric) is one of host's addresses.
bool addressOfHost(const char* host, const char* address) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0) return false;
    bool found = false;
    for (const addrinfo* a = list; a && !found; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = "";
        if (a->ai_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
        else if (a->ai_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
        found = std::strcmp(text, address) == 0;
    }
    freeaddrinfo(list);
    return found;
}

}  // namespace

int ozwCheckProbeOrigin(const void* probe, ACT_HEADER* act, const char* user, const char* peerAddress, char* node) {
    node[0] = 0;
    const DE_PFX* orig = ozwlde(probe, OZW_ID_ORIG_ADDR);
    char text[1025] = "";
    if (!orig || ozwgds(text, orig, OZW_ID_NODE, 0, 1) != 0 || !text[0] || !act) return OZW_ORIGIN_UNKNOWN_NODE;
    std::snprintf(node, 9, "%s", text);
    const ACT_ISC_ENTRY* entry = ozwlce(node, act);
    if (entry && entry->gatewayNode[0]) entry = ozwlce(entry->gatewayNode, act);
    if (!entry) return OZW_ORIGIN_UNKNOWN_NODE;
    char configured[sizeof entry->csi[0].userId + 1] = {};
    std::memcpy(configured, entry->csi[0].userId, sizeof entry->csi[0].userId);
    if (!configured[0] || strcasecmp(configured, user) != 0) return OZW_ORIGIN_OTHER_USER;
    char host[sizeof entry->hostName + 1] = {};
    std::memcpy(host, entry->hostName, sizeof entry->hostName);
    if (peerAddress && host[0] && !addressOfHost(host, peerAddress)) return OZW_ORIGIN_OTHER_HOST;
    return OZW_ORIGIN_OK;
}
