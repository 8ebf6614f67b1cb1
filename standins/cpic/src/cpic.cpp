// The CPI-C calls over TCP: a table of conversations, each one connection and
// the half-duplex state of the standard (send, receive, confirm states, reset).
// Verbs that wait for the partner do their I/O without holding a lock, so that a
// deallocation from another thread (after a caller's time-out) can end a
// conversation whose receive still waits: it shuts the connection down, the
// waiting verb returns, and the descriptor is closed with the last reference.
#include "cpic/cpic.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "frame.h"

using namespace cpic;

namespace {

constexpr const char* kDefaultSideInfo = "/etc/zibol/cpic/sideinfo";

enum class State { Initialize, Send, Receive, Confirm, ConfirmSend, ConfirmDeallocate, Reset };

struct Conversation {
    std::mutex lock;  // guards the fields below, never held during I/O
    int fd = -1;
    State state = State::Initialize;
    std::atomic<int> busy{0};  // verbs in progress
    bool purging = false;      // discard frames up to the partner's purge mark
    CM_INT32 syncLevel = CM_NONE;
    CM_INT32 sendType = CM_BUFFER_DATA;
    CM_INT32 prepareType = CM_PREP_TO_RECEIVE_SYNC_LEVEL;
    CM_INT32 deallocateType = CM_DEALLOCATE_SYNC_LEVEL;
    CM_INT32 returnControl = CM_WHEN_SESSION_ALLOCATED;
    CM_INT32 securityType = CM_SECURITY_SAME;
    bool securityChosen = false;  // the program chose the type itself
    std::string host;
    int port = 0;
    std::string tpName, userId, password, partnerLu, localLu;
    std::string pending;  // rest of a record that did not fit the last receive

    ~Conversation() {
        if (fd >= 0) close(fd);
    }
};

using ConvPtr = std::shared_ptr<Conversation>;

std::mutex tableLock;
std::map<std::string, ConvPtr> conversations;
uint64_t nextId = 1;
int startups = 0;

std::string idKey(const unsigned char* id) { return std::string(reinterpret_cast<const char*>(id), 8); }

ConvPtr find(const unsigned char* id) {
    if (!id) return nullptr;
    std::lock_guard<std::mutex> g(tableLock);
    auto it = conversations.find(idKey(id));
    return it == conversations.end() ? nullptr : it->second;
}

void forget(const unsigned char* id) {
    std::lock_guard<std::mutex> g(tableLock);
    conversations.erase(idKey(id));
}

// Holds a verb in progress on a conversation.
struct Busy {
    ConvPtr c;
    explicit Busy(ConvPtr conv) : c(std::move(conv)) { ++c->busy; }
    ~Busy() { --c->busy; }
};

std::string ownAccount() {
    passwd pw{}, *found = nullptr;
    char buf[1024];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) != 0 || found == nullptr) return std::string();
    return std::string(found->pw_name).substr(0, CM_USER_ID_MAX);
}

std::string sideInfoPath() {
    const char* p = std::getenv("QRX_CPIC_SIDEINFO");
    return (p && *p) ? p : kDefaultSideInfo;
}

// 127.0.0.0/8 in dotted form, or "localhost": the stand-in never leaves the
// machine, because conversation passwords travel in its frames.
bool loopbackHost(std::string& host) {
    if (host == "localhost") host = "127.0.0.1";
    in_addr a{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

struct SideInfo {
    std::string host, tpName, partnerLu;
    int port = 0;
};

// Reads the entry of one symbolic destination (blanks at its end removed) and
// the LOCAL_LU line. Lines: "# ...", "LOCAL_LU name", or
// "symdest host port tpname [partner-lu]".
bool readSideInfo(const std::string& destination, SideInfo& entry, std::string& localLu) {
    std::ifstream in(sideInfoPath());
    if (!in) return false;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') continue;
        if (first == "LOCAL_LU") {
            words >> localLu;
            continue;
        }
        if (found || first != destination) continue;
        SideInfo e;
        if (!(words >> e.host >> e.port >> e.tpName)) continue;
        words >> e.partnerLu;
        if (!loopbackHost(e.host) || e.port <= 0 || e.port > 65535) continue;
        entry = e;
        found = true;
    }
    return found;
}

std::string defaultLocalLu() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string lu = host;
    for (char& ch : lu) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return lu.substr(0, 8);
}

void set(CM_INT32* rc, CM_INT32 value) {
    if (rc) *rc = value;
}

// Ends a conversation at once: an abnormal deallocation to the partner, the
// connection shut down (a verb still waiting on it returns), the table entry gone.
void abend(const unsigned char* id, const ConvPtr& c) {
    int fd;
    {
        std::lock_guard<std::mutex> g(c->lock);
        c->state = State::Reset;
        fd = c->fd;
    }
    if (fd >= 0) {
        writeFrame(fd, FRAME_DEALLOCATE, FLAG_ABEND);
        shutdown(fd, SHUT_RDWR);
    }
    if (id) forget(id);
}

void toReset(const unsigned char* id, const ConvPtr& c) {
    {
        std::lock_guard<std::mutex> g(c->lock);
        c->state = State::Reset;
        if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
    }
    forget(id);
}

// Reads the next frame for a verb, dropping what a purge discards. False when
// the connection ended.
bool nextFrame(const ConvPtr& c, Frame& f) {
    while (readFrame(c->fd, f)) {
        if (c->purging) {
            if (f.type == FRAME_PURGE_MARK) c->purging = false;
            continue;
        }
        if (f.type == FRAME_PURGE_MARK) continue;
        return true;
    }
    return false;
}

// A partner in receive state can only report an error or end abnormally; a
// verb in send state looks for that first. CM_OK when nothing waits.
CM_INT32 pollPartner(const unsigned char* id, const ConvPtr& c) {
    // Only frames already there are looked at: what a purge discards (up to
    // the partner's mark) must not make the verb wait for more.
    Frame f;
    for (;;) {
        if (!frameWaiting(c->fd)) return CM_OK;
        if (!readFrame(c->fd, f)) {
            toReset(id, c);
            return CM_RESOURCE_FAILURE_NO_RETRY;
        }
        if (c->purging) {
            if (f.type == FRAME_PURGE_MARK) c->purging = false;
            continue;
        }
        if (f.type != FRAME_PURGE_MARK) break;
    }
    if (f.type == FRAME_ERROR) {
        if (f.flags & FLAG_PURGE) writeFrame(c->fd, FRAME_PURGE_MARK, 0);
        std::lock_guard<std::mutex> g(c->lock);
        c->state = State::Receive;
        return CM_PROGRAM_ERROR_PURGING;
    }
    if (f.type == FRAME_DEALLOCATE) {
        toReset(id, c);
        return (f.flags & FLAG_ABEND) ? CM_DEALLOCATED_ABEND : CM_DEALLOCATED_NORMAL;
    }
    abend(id, c);
    return CM_PRODUCT_SPECIFIC_ERROR;
}

// Waits for the answer to a confirmation request sent in send state; on
// success the conversation moves to next.
CM_INT32 awaitConfirmed(const unsigned char* id, const ConvPtr& c, State next) {
    Frame f;
    if (!nextFrame(c, f)) {
        toReset(id, c);
        return CM_RESOURCE_FAILURE_NO_RETRY;
    }
    if (f.type == FRAME_CONFIRMED) {
        if (next == State::Reset) {
            toReset(id, c);
        } else {
            std::lock_guard<std::mutex> g(c->lock);
            c->state = next;
        }
        return CM_OK;
    }
    if (f.type == FRAME_ERROR) {
        std::lock_guard<std::mutex> g(c->lock);
        c->state = State::Receive;
        return CM_PROGRAM_ERROR_PURGING;
    }
    if (f.type == FRAME_DEALLOCATE) {
        toReset(id, c);
        return (f.flags & FLAG_ABEND) ? CM_DEALLOCATED_ABEND : CM_DEALLOCATED_NORMAL;
    }
    abend(id, c);
    return CM_PRODUCT_SPECIFIC_ERROR;
}

bool confirmSemantics(CM_INT32 type, CM_INT32 syncLevel, CM_INT32 confirmValue) {
    return type == confirmValue || (type == 0 && syncLevel == CM_CONFIRM);
}

CM_INT32 prepareToReceive(const unsigned char* id, const ConvPtr& c) {
    if (confirmSemantics(c->prepareType, c->syncLevel, CM_PREP_TO_RECEIVE_CONFIRM)) {
        if (!writeFrame(c->fd, FRAME_CONFIRM, FLAG_WITH_SEND_TURN)) {
            toReset(id, c);
            return CM_RESOURCE_FAILURE_NO_RETRY;
        }
        return awaitConfirmed(id, c, State::Receive);
    }
    if (!writeFrame(c->fd, FRAME_SEND_TURN, 0)) {
        toReset(id, c);
        return CM_RESOURCE_FAILURE_NO_RETRY;
    }
    std::lock_guard<std::mutex> g(c->lock);
    c->state = State::Receive;
    return CM_OK;
}

CM_INT32 deallocateFromSend(const unsigned char* id, const ConvPtr& c) {
    if (confirmSemantics(c->deallocateType, c->syncLevel, CM_DEALLOCATE_CONFIRM)) {
        if (!writeFrame(c->fd, FRAME_CONFIRM, FLAG_WITH_DEALLOCATE)) {
            toReset(id, c);
            return CM_RESOURCE_FAILURE_NO_RETRY;
        }
        return awaitConfirmed(id, c, State::Reset);
    }
    writeFrame(c->fd, FRAME_DEALLOCATE, 0);
    toReset(id, c);
    return CM_OK;
}

State stateOf(const ConvPtr& c) {
    std::lock_guard<std::mutex> g(c->lock);
    return c->state;
}

// The common checks of the set verbs: a known conversation in initialize state.
ConvPtr forSetting(unsigned char* id, CM_INT32* rc, bool anyState = false) {
    ConvPtr c = find(id);
    if (!c) {
        set(rc, CM_PROGRAM_PARAMETER_CHECK);
        return nullptr;
    }
    if (!anyState && stateOf(c) != State::Initialize) {
        set(rc, CM_PROGRAM_STATE_CHECK);
        return nullptr;
    }
    return c;
}

bool textOf(const unsigned char* text, const CM_INT32* length, CM_INT32 min, CM_INT32 max,
            std::string& out) {
    if (!length || *length < min || *length > max || (*length > 0 && !text)) return false;
    out.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(*length));
    return true;
}

}  // namespace

extern "C" {

int WinCPICStartup(uint16_t version, WCPICDATA* data) {
    if (version != 0x0001) return WCPICVERNOTSUPPORTED;
    bool transactionProgram = std::getenv(kEnvConvFd) != nullptr;
    if (!transactionProgram && access(sideInfoPath().c_str(), R_OK) != 0) return WCPICSYSNOTREADY;
    if (data) {
        data->wVersion = 0x0001;
        std::snprintf(data->szDescription, sizeof data->szDescription, "CPI-C over TCP on loopback");
    }
    std::lock_guard<std::mutex> g(tableLock);
    ++startups;
    return 0;
}

int WinCPICCleanup(void) {
    std::map<std::string, ConvPtr> left;
    {
        std::lock_guard<std::mutex> g(tableLock);
        if (startups == 0) return WCPICSYSNOTREADY;
        if (--startups > 0) return 0;
        left.swap(conversations);
    }
    for (auto& [key, c] : left) abend(nullptr, c);
    return 0;
}

void cminit(unsigned char* conversation_id, unsigned char* sym_dest_name, CM_INT32* return_code) {
    if (!conversation_id || !sym_dest_name) return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    // The name is 8 characters, blank-padded; a zero byte is not part of a name.
    std::string dest(reinterpret_cast<const char*>(sym_dest_name), CM_SYM_DEST_LENGTH);
    if (dest.find('\0') != std::string::npos) return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    dest.erase(dest.find_last_not_of(' ') + 1);
    SideInfo entry;
    std::string localLu;
    if (dest.empty() || !readSideInfo(dest, entry, localLu))
        return set(return_code, CM_PROGRAM_PARAMETER_CHECK);

    auto c = std::make_shared<Conversation>();
    c->host = entry.host;
    c->port = entry.port;
    c->tpName = entry.tpName;
    c->partnerLu = entry.partnerLu.empty() ? dest : entry.partnerLu;
    c->localLu = localLu.empty() ? defaultLocalLu() : localLu;
    c->syncLevel = CM_NONE;
    std::lock_guard<std::mutex> g(tableLock);
    uint64_t id = nextId++;
    std::memcpy(conversation_id, &id, 8);
    conversations[idKey(conversation_id)] = c;
    set(return_code, CM_OK);
}

void cmallc(unsigned char* conversation_id, CM_INT32* return_code) {
    ConvPtr c = forSetting(conversation_id, return_code);
    if (!c) return;
    Busy busy(c);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(c->port));
    inet_pton(AF_INET, c->host.c_str(), &a.sin_addr);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) close(fd);
        return set(return_code, CM_ALLOCATE_FAILURE_RETRY);
    }
    {
        std::lock_guard<std::mutex> g(c->lock);
        c->fd = fd;
    }
    std::string body;
    putField(body, c->tpName);
    bool secure = c->securityType == CM_SECURITY_PROGRAM;
    // A program that asks for "same" security on its own allocates under the
    // account it runs as, which this side vouches for.
    bool same = c->securityChosen && c->securityType == CM_SECURITY_SAME;
    putField(body, secure ? c->userId : same ? ownAccount() : std::string());
    putField(body, secure ? c->password : std::string());
    putField(body, c->localLu);
    Frame reply;
    uint8_t flags = (c->syncLevel == CM_CONFIRM ? FLAG_SYNC_CONFIRM : 0) | (same ? FLAG_SECURITY_SAME : 0);
    if (!writeFrame(fd, FRAME_ALLOCATE, flags, body) ||
        !readFrame(fd, reply) || reply.type != FRAME_ALLOCATE_REPLY) {
        toReset(conversation_id, c);
        return set(return_code, CM_ALLOCATE_FAILURE_RETRY);
    }
    CM_INT32 rc = decodeCode(reply.body);
    if (rc != CM_OK) {
        toReset(conversation_id, c);
        return set(return_code, rc);
    }
    std::lock_guard<std::mutex> g(c->lock);
    c->state = State::Send;
    set(return_code, CM_OK);
}

void cmaccp(unsigned char* conversation_id, CM_INT32* return_code) {
    if (!conversation_id) return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    const char* fdText = std::getenv(kEnvConvFd);
    if (!fdText) return set(return_code, CM_PROGRAM_STATE_CHECK);
    int fd = std::atoi(fdText);
    struct stat st {};
    if (fd < 3 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return set(return_code, CM_PROGRAM_STATE_CHECK);
    // One conversation per start; the programs this one starts do not get it.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    unsetenv(kEnvConvFd);

    auto c = std::make_shared<Conversation>();
    c->fd = fd;
    c->state = State::Receive;
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    c->tpName = env(kEnvTpName);
    c->userId = env(kEnvUserId);
    c->partnerLu = env(kEnvPartnerLu);
    c->syncLevel = env(kEnvSyncLevel) == "1" ? CM_CONFIRM : CM_NONE;
    std::lock_guard<std::mutex> g(tableLock);
    uint64_t id = nextId++;
    std::memcpy(conversation_id, &id, 8);
    conversations[idKey(conversation_id)] = c;
    set(return_code, CM_OK);
}

void cmspm(unsigned char* conversation_id, CM_INT32* processing_mode, CM_INT32* return_code) {
    ConvPtr c = forSetting(conversation_id, return_code, true);
    if (!c) return;
    // Only blocking verbs exist here; callers that must not wait use threads.
    if (!processing_mode || *processing_mode != CM_BLOCKING)
        return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    set(return_code, CM_OK);
}

void cmssl(unsigned char* conversation_id, CM_INT32* sync_level, CM_INT32* return_code) {
    ConvPtr c = forSetting(conversation_id, return_code);
    if (!c) return;
    if (!sync_level || (*sync_level != CM_NONE && *sync_level != CM_CONFIRM))
        return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    c->syncLevel = *sync_level;
    set(return_code, CM_OK);
}

void cmsst(unsigned char* conversation_id, CM_INT32* send_type, CM_INT32* return_code) {
    ConvPtr c = forSetting(conversation_id, return_code, true);
    if (!c) return;
    if (!send_type || *send_type < CM_BUFFER_DATA || *send_type > CM_SEND_AND_DEALLOCATE)
        return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    c->sendType = *send_type;
    set(return_code, CM_OK);
}

void cmsptr(unsigned char* conversation_id, CM_INT32* prepare_to_receive_type,
            CM_INT32* return_code) {
    ConvPtr c = forSetting(conversation_id, return_code, true);
    if (!c) return;
    if (!prepare_to_receive_type || *prepare_to_receive_type < 0 || *prepare_to_receive_type > 2)
        return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    c->prepareType = *prepare_to_receive_type;
    set(return_code, CM_OK);
}

void cmsrc(unsigned char* conversation_id, CM_INT32* return_control, CM_INT32* return_code) {
    ConvPtr c = forSetting(conversation_id, return_code);
    if (!c) return;
    if (!return_control || (*return_control != CM_WHEN_SESSION_ALLOCATED &&
                            *return_control != CM_IMMEDIATE))
        return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    c->returnControl = *return_control;
    set(return_code, CM_OK);
}

void cmsdt(unsigned char* conversation_id, CM_INT32* deallocate_type, CM_INT32* return_code) {
    ConvPtr c = forSetting(conversation_id, return_code, true);
    if (!c) return;
    if (!deallocate_type || *deallocate_type < CM_DEALLOCATE_SYNC_LEVEL ||
        *deallocate_type > CM_DEALLOCATE_ABEND)
        return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    c->deallocateType = *deallocate_type;
    set(return_code, CM_OK);
}

void cmscst(unsigned char* conversation_id, CM_INT32* security_type, CM_INT32* return_code) {
    ConvPtr c = forSetting(conversation_id, return_code);
    if (!c) return;
    if (!security_type || *security_type < CM_SECURITY_NONE || *security_type > CM_SECURITY_PROGRAM)
        return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    c->securityType = *security_type;
    c->securityChosen = true;
    set(return_code, CM_OK);
}

void cmscsu(unsigned char* conversation_id, unsigned char* user_id, CM_INT32* length,
            CM_INT32* return_code) {
    ConvPtr c = forSetting(conversation_id, return_code);
    if (!c) return;
    if (!textOf(user_id, length, 0, CM_USER_ID_MAX, c->userId))
        return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    set(return_code, CM_OK);
}

void cmscsp(unsigned char* conversation_id, unsigned char* password, CM_INT32* length,
            CM_INT32* return_code) {
    ConvPtr c = forSetting(conversation_id, return_code);
    if (!c) return;
    if (!textOf(password, length, 0, CM_PASSWORD_MAX, c->password))
        return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    set(return_code, CM_OK);
}

void cmstpn(unsigned char* conversation_id, unsigned char* tp_name, CM_INT32* length,
            CM_INT32* return_code) {
    ConvPtr c = forSetting(conversation_id, return_code);
    if (!c) return;
    if (!textOf(tp_name, length, 1, CM_TP_NAME_MAX, c->tpName))
        return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    set(return_code, CM_OK);
}

void cmsend(unsigned char* conversation_id, unsigned char* buffer, CM_INT32* send_length,
            CM_INT32* request_to_send_received, CM_INT32* return_code) {
    ConvPtr c = find(conversation_id);
    if (!c || !send_length || *send_length < 0 || *send_length > static_cast<CM_INT32>(kMaxRecord) ||
        (*send_length > 0 && !buffer))
        return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    if (stateOf(c) != State::Send) return set(return_code, CM_PROGRAM_STATE_CHECK);
    Busy busy(c);
    set(request_to_send_received, CM_REQ_TO_SEND_NOT_RECEIVED);
    CM_INT32 rc = pollPartner(conversation_id, c);
    if (rc != CM_OK) return set(return_code, rc);
    std::string record(reinterpret_cast<const char*>(buffer), static_cast<size_t>(*send_length));
    if (!writeFrame(c->fd, FRAME_DATA, 0, record)) {
        toReset(conversation_id, c);
        return set(return_code, CM_RESOURCE_FAILURE_NO_RETRY);
    }
    switch (c->sendType) {
    case CM_SEND_AND_CONFIRM:
        if (c->syncLevel != CM_CONFIRM) return set(return_code, CM_OK);
        if (!writeFrame(c->fd, FRAME_CONFIRM, 0)) {
            toReset(conversation_id, c);
            return set(return_code, CM_RESOURCE_FAILURE_NO_RETRY);
        }
        return set(return_code, awaitConfirmed(conversation_id, c, State::Send));
    case CM_SEND_AND_PREP_TO_RECEIVE:
        return set(return_code, prepareToReceive(conversation_id, c));
    case CM_SEND_AND_DEALLOCATE:
        return set(return_code, deallocateFromSend(conversation_id, c));
    default:
        return set(return_code, CM_OK);
    }
}

void cmrcv(unsigned char* conversation_id, unsigned char* buffer, CM_INT32* requested_length,
           CM_INT32* data_received, CM_INT32* received_length, CM_INT32* status_received,
           CM_INT32* request_to_send_received, CM_INT32* return_code) {
    ConvPtr c = find(conversation_id);
    if (!c || !requested_length || *requested_length < 0 ||
        *requested_length > static_cast<CM_INT32>(kMaxRecord) || (*requested_length > 0 && !buffer))
        return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    Busy busy(c);
    State s = stateOf(c);
    if (s == State::Send) {
        // A receive in send state first gives the partner the turn (flush).
        if (!writeFrame(c->fd, FRAME_SEND_TURN, 0)) {
            toReset(conversation_id, c);
            return set(return_code, CM_RESOURCE_FAILURE_NO_RETRY);
        }
        std::lock_guard<std::mutex> g(c->lock);
        c->state = s = State::Receive;
    }
    if (s != State::Receive) return set(return_code, CM_PROGRAM_STATE_CHECK);
    set(request_to_send_received, CM_REQ_TO_SEND_NOT_RECEIVED);
    set(data_received, CM_NO_DATA_RECEIVED);
    set(status_received, CM_NO_STATUS_RECEIVED);
    set(received_length, 0);

    auto deliver = [&](const std::string& record) {
        size_t want = static_cast<size_t>(*requested_length);
        size_t n = record.size() < want ? record.size() : want;
        if (n) std::memcpy(buffer, record.data(), n);
        c->pending = record.substr(n);
        set(received_length, static_cast<CM_INT32>(n));
        set(data_received, c->pending.empty() ? CM_COMPLETE_DATA_RECEIVED : CM_INCOMPLETE_DATA_RECEIVED);
        set(return_code, CM_OK);
    };
    if (!c->pending.empty()) return deliver(std::string(std::move(c->pending)));

    Frame f;
    if (!nextFrame(c, f)) {
        toReset(conversation_id, c);
        return set(return_code, CM_RESOURCE_FAILURE_NO_RETRY);
    }
    std::lock_guard<std::mutex> g(c->lock);
    switch (f.type) {
    case FRAME_DATA:
        return deliver(f.body);
    case FRAME_SEND_TURN:
        c->state = State::Send;
        set(status_received, CM_SEND_RECEIVED);
        return set(return_code, CM_OK);
    case FRAME_CONFIRM:
        if (f.flags & FLAG_WITH_DEALLOCATE) {
            c->state = State::ConfirmDeallocate;
            set(status_received, CM_CONFIRM_DEALLOC_RECEIVED);
        } else if (f.flags & FLAG_WITH_SEND_TURN) {
            c->state = State::ConfirmSend;
            set(status_received, CM_CONFIRM_SEND_RECEIVED);
        } else {
            c->state = State::Confirm;
            set(status_received, CM_CONFIRM_RECEIVED);
        }
        return set(return_code, CM_OK);
    case FRAME_ERROR:
        // The turn this side gave away is still on its way and the partner
        // discards up to the mark: without it the partner would discard what
        // this side sends next.
        if (f.flags & FLAG_PURGE) writeFrame(c->fd, FRAME_PURGE_MARK, 0);
        return set(return_code, CM_PROGRAM_ERROR_PURGING);
    case FRAME_DEALLOCATE:
        c->state = State::Reset;
        if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
        {
            std::lock_guard<std::mutex> t(tableLock);
            conversations.erase(idKey(conversation_id));
        }
        return set(return_code, (f.flags & FLAG_ABEND) ? CM_DEALLOCATED_ABEND : CM_DEALLOCATED_NORMAL);
    default:
        c->state = State::Reset;
        if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
        {
            std::lock_guard<std::mutex> t(tableLock);
            conversations.erase(idKey(conversation_id));
        }
        return set(return_code, CM_PRODUCT_SPECIFIC_ERROR);
    }
}

void cmcfm(unsigned char* conversation_id, CM_INT32* request_to_send_received,
           CM_INT32* return_code) {
    ConvPtr c = find(conversation_id);
    if (!c) return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    if (stateOf(c) != State::Send || c->syncLevel != CM_CONFIRM)
        return set(return_code, CM_PROGRAM_STATE_CHECK);
    Busy busy(c);
    set(request_to_send_received, CM_REQ_TO_SEND_NOT_RECEIVED);
    CM_INT32 rc = pollPartner(conversation_id, c);
    if (rc != CM_OK) return set(return_code, rc);
    if (!writeFrame(c->fd, FRAME_CONFIRM, 0)) {
        toReset(conversation_id, c);
        return set(return_code, CM_RESOURCE_FAILURE_NO_RETRY);
    }
    set(return_code, awaitConfirmed(conversation_id, c, State::Send));
}

void cmcfmd(unsigned char* conversation_id, CM_INT32* return_code) {
    ConvPtr c = find(conversation_id);
    if (!c) return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    State s = stateOf(c);
    if (s != State::Confirm && s != State::ConfirmSend && s != State::ConfirmDeallocate)
        return set(return_code, CM_PROGRAM_STATE_CHECK);
    Busy busy(c);
    bool sent = writeFrame(c->fd, FRAME_CONFIRMED, 0);
    if (s == State::ConfirmDeallocate || !sent) {
        toReset(conversation_id, c);
        return set(return_code, sent ? CM_OK : CM_RESOURCE_FAILURE_NO_RETRY);
    }
    std::lock_guard<std::mutex> g(c->lock);
    c->state = s == State::Confirm ? State::Receive : State::Send;
    set(return_code, CM_OK);
}

void cmserr(unsigned char* conversation_id, CM_INT32* request_to_send_received,
            CM_INT32* return_code) {
    ConvPtr c = find(conversation_id);
    if (!c) return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    State s = stateOf(c);
    if (s == State::Initialize || s == State::Reset) return set(return_code, CM_PROGRAM_STATE_CHECK);
    Busy busy(c);
    set(request_to_send_received, CM_REQ_TO_SEND_NOT_RECEIVED);
    // From receive state the partner may still be sending: what it sent before it
    // sees the error is discarded up to its purge mark.
    bool purge = s == State::Receive;
    if (!writeFrame(c->fd, FRAME_ERROR, purge ? FLAG_PURGE : 0)) {
        toReset(conversation_id, c);
        return set(return_code, CM_RESOURCE_FAILURE_NO_RETRY);
    }
    std::lock_guard<std::mutex> g(c->lock);
    if (purge) {
        c->purging = true;
        c->pending.clear();
    }
    c->state = State::Send;
    set(return_code, CM_OK);
}

void cmptr(unsigned char* conversation_id, CM_INT32* return_code) {
    ConvPtr c = find(conversation_id);
    if (!c) return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    if (stateOf(c) != State::Send) return set(return_code, CM_PROGRAM_STATE_CHECK);
    Busy busy(c);
    CM_INT32 rc = pollPartner(conversation_id, c);
    if (rc != CM_OK) return set(return_code, rc);
    set(return_code, prepareToReceive(conversation_id, c));
}

void cmdeal(unsigned char* conversation_id, CM_INT32* return_code) {
    ConvPtr c = find(conversation_id);
    if (!c) return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    State s = stateOf(c);
    // A verb of another thread still waits on the conversation (its caller gave
    // up on it): whatever the type, the conversation ends abnormally.
    if (c->deallocateType == CM_DEALLOCATE_ABEND || c->busy.load() > 0) {
        abend(conversation_id, c);
        return set(return_code, CM_OK);
    }
    if (s == State::Initialize) {
        forget(conversation_id);
        return set(return_code, CM_OK);
    }
    if (s != State::Send) return set(return_code, CM_PROGRAM_STATE_CHECK);
    Busy busy(c);
    CM_INT32 rc = pollPartner(conversation_id, c);
    if (rc != CM_OK) return set(return_code, rc);
    set(return_code, deallocateFromSend(conversation_id, c));
}

void cmecsu(unsigned char* conversation_id, unsigned char* user_id, CM_INT32* length,
            CM_INT32* return_code) {
    ConvPtr c = find(conversation_id);
    if (!c || !user_id || !length) return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    std::lock_guard<std::mutex> g(c->lock);
    size_t n = std::min<size_t>(c->userId.size(), CM_USER_ID_MAX);
    std::memcpy(user_id, c->userId.data(), n);
    *length = static_cast<CM_INT32>(n);
    set(return_code, CM_OK);
}

void cmepln(unsigned char* conversation_id, unsigned char* partner_lu_name, CM_INT32* length,
            CM_INT32* return_code) {
    ConvPtr c = find(conversation_id);
    if (!c || !partner_lu_name || !length) return set(return_code, CM_PROGRAM_PARAMETER_CHECK);
    std::lock_guard<std::mutex> g(c->lock);
    size_t n = std::min<size_t>(c->partnerLu.size(), CM_PARTNER_LU_MAX);
    std::memcpy(partner_lu_name, c->partnerLu.data(), n);
    *length = static_cast<CM_INT32>(n);
    set(return_code, CM_OK);
}

}  // extern "C"
