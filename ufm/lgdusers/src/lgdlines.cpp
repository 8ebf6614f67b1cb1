// Display lines and interval steps of the logged-on users program (see
// lgdlines.h). The host name of a client comes from the resolver: an address
// is checked with inet_pton and named with getnameinfo, which must find a
// name (NI_NAMEREQD) rather than hand back the address itself.
#include "lgdlines.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "lgdcolumns.h"
#include "usrclss/user.h"

namespace {

constexpr char kUnknown[] = "unknown";

// The host name of a dotted IPv4 address up to its first ".", or "unknown".
std::string hostName(const std::string& address) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) return kUnknown;
    char host[NI_MAXHOST] = "";
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0 ||
        host[0] == '\0')
        return kUnknown;
    std::string name = host;
    return name.substr(0, name.find('.'));
}

}  // namespace

std::string LgdDisplayAddress(int32_t logonKind, const char* hostaddr, int32_t* kind) {
    const std::string host(hostaddr, strnlen(hostaddr, UFM_HOSTADDR_DATA + 1));
    std::string shown;
    switch (logonKind) {
    case UFM_LOGON_CLIENT:
        shown = host.find('.') != std::string::npos ? hostName(host) : host;
        *kind = logonKind;
        break;
    case UFM_LOGON_WORKSTATION:
    case UFM_LOGON_TERMINAL:
        shown = host;
        *kind = logonKind;
        break;
    default:
        shown = " ? ";
        *kind = 0;
        break;
    }
    shown = shown.substr(0, shown.find(':'));
    shown.resize(LGD_ADDRESS_WIDTH, ' ');
    return shown;
}

void BuildDisplayLine(const UFMUserListEntry& entry, LGDDisplayLine* line) {
    std::memset(line, 0, sizeof *line);
    std::memcpy(line->user, entry.user, sizeof line->user - 1);
    QRXUUser account(line->user);
    if (account.isOk())
        std::strncpy(line->name, account.name(), sizeof line->name - 1);
    else
        std::strcpy(line->name, " ");
    const std::string address = LgdDisplayAddress(entry.kind, entry.hostaddr, &line->kind);
    std::memcpy(line->address, address.data(), LGD_ADDRESS_WIDTH);
}

const char* LgdKindText(int32_t kind) {
    switch (kind) {
    case UFM_LOGON_CLIENT: return "Client";
    case UFM_LOGON_WORKSTATION: return "Local";
    case UFM_LOGON_TERMINAL: return "Terminal Srv.";
    default: return " ";
    }
}

std::string LgdListLine(const LGDDisplayLine& line, bool own) {
    char user[16];
    std::snprintf(user, sizeof user, "%s%s", own ? "*" : "", line.user);
    char text[128];
    std::snprintf(text, sizeof text, LGD_LINE_FORMAT, user, line.name, line.address,
                  LgdKindText(line.kind));
    return text;
}

long IncrementInterval(long value) {
    long next = value < 60 ? value + 1 : (value + 10) / 10 * 10;
    return next > 990 ? 0 : next;
}

long DecrementInterval(long value) {
    long next = value <= 60 ? value - 1 : (value - 10) / 10 * 10;
    return next < 0 ? 990 : next;
}
