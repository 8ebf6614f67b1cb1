// The client side of the Vexline stand-in that both client libraries share:
// the connection table and the frames of each call.
#include "client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "paths.h"
#include "wire.h"

namespace vexline {
namespace {

struct ClientConn {
    int fd = -1;
    std::mutex m;  // one call at a time on a connection
    bool broken = false;
    ~ClientConn() {
        if (fd >= 0) ::close(fd);
    }
};

std::mutex tableMutex;
std::map<QVHCONN, std::shared_ptr<ClientConn>> table;
QVHCONN nextHandle = 1;

std::shared_ptr<ClientConn> lookup(QVHCONN h) {
    std::lock_guard<std::mutex> g(tableMutex);
    auto it = table.find(h);
    return it == table.end() ? nullptr : it->second;
}

bool writeAll(int fd, const std::string& s) {
    for (size_t at = 0; at < s.size();) {
        const ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* to, size_t len) {
    char* p = static_cast<char*>(to);
    for (size_t at = 0; at < len;) {
        const ssize_t n = ::read(fd, p + at, len - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// Sends the request and reads its answer; the fields after the codes go to out.
bool exchange(int fd, const Writer& req, QVLONG* cc, QVLONG* rc, std::string* out) {
    uint32_t len = 0;
    if (!writeAll(fd, req.frame()) || !readAll(fd, &len, 4) || len < 8 || len > kMaxFrame) return false;
    std::string body(len, '\0');
    if (!readAll(fd, body.data(), len)) return false;
    std::memcpy(cc, body.data(), 4);
    std::memcpy(rc, body.data() + 4, 4);
    *out = body.substr(8);
    return true;
}

bool call(QVHCONN h, const Writer& req, QVLONG* cc, QVLONG* rc, std::string* out) {
    auto c = lookup(h);
    if (!c) {
        *cc = QVCC_FAILED, *rc = QVRC_HCONN_ERROR;
        return false;
    }
    std::lock_guard<std::mutex> g(c->m);
    if (c->broken || !exchange(c->fd, req, cc, rc, out)) {
        c->broken = true;
        *cc = QVCC_FAILED, *rc = QVRC_CONNECTION_BROKEN;
        return false;
    }
    return true;
}

size_t mdLength(const QVMD* md) { return md->Version >= 2 ? sizeof(QVMD) : QVMD_V1_LENGTH; }

// The caller's descriptor as the manager reads it: a version 1 caller owns only
// its first 324 bytes, the rest takes the defaults.
QVMD mdIn(const QVMD* md) {
    QVMD full;
    std::memcpy(&full, md, mdLength(md));
    return full;
}

void mdOut(QVMD* md, const std::string& fields, size_t at) {
    if (fields.size() >= at + sizeof(QVMD)) std::memcpy(md, fields.data() + at, mdLength(md));
}

}  // namespace

bool adminCommand(const std::string& name, const std::string& line, std::string* out) {
    const std::string n = managerName(name.c_str(), name.size());
    QVLONG reason = 0;
    const int fd = n.empty() ? -1 : transportConnect(n, &reason);
    if (fd < 0) {
        *out = "ERROR queue manager " + name + " is not available (" + std::to_string(reason) + ")";
        return false;
    }
    Writer w;
    w.i32(kAdmin).bytes(line.data(), line.size());
    QVLONG cc = 0, rc = 0;
    const bool ok = exchange(fd, w, &cc, &rc, out);
    ::close(fd);
    if (!ok) *out = "ERROR the queue manager ended the connection";
    return ok && cc == QVCC_OK;
}

}  // namespace vexline

using namespace vexline;

extern "C" {

void QVCONN(const char* qmgrName, QVHCONN* hconn, QVLONG* compCode, QVLONG* reason) {
    *hconn = QVHC_UNUSABLE;
    char field[48];
    std::memset(field, ' ', sizeof field);
    if (qmgrName) std::memcpy(field, qmgrName, strnlen(qmgrName, sizeof field));
    const std::string name = trimField(field, sizeof field);
    auto c = std::make_shared<ClientConn>();
    c->fd = transportConnect(name, reason);
    if (c->fd < 0) {
        *compCode = QVCC_FAILED;
        return;
    }
    Writer w;
    w.i32(kConn).bytes(field, sizeof field);
    std::string out;
    if (!exchange(c->fd, w, compCode, reason, &out)) {
        *compCode = QVCC_FAILED, *reason = QVRC_Q_MGR_NOT_AVAILABLE;
        return;
    }
    if (*compCode == QVCC_FAILED) return;
    std::lock_guard<std::mutex> g(tableMutex);
    *hconn = nextHandle++;
    table[*hconn] = c;
}

void QVCONNX(const char*, void*, QVHCONN* hconn, QVLONG* compCode, QVLONG* reason) {
    if (hconn) *hconn = QVHC_UNUSABLE;
    *compCode = QVCC_FAILED, *reason = QVRC_FUNCTION_NOT_SUPPORTED;
}

void QVDISC(QVHCONN* hconn, QVLONG* compCode, QVLONG* reason) {
    std::string out;
    call(*hconn, Writer().i32(kDisc), compCode, reason, &out);
    std::lock_guard<std::mutex> g(tableMutex);
    table.erase(*hconn);
    *hconn = QVHC_UNUSABLE;
}

void QVOPEN(QVHCONN hconn, QVOD* od, QVLONG options, QVHOBJ* hobj, QVLONG* compCode, QVLONG* reason) {
    *hobj = -1;
    if (!od) {
        *compCode = QVCC_FAILED, *reason = QVRC_OD_ERROR;
        return;
    }
    std::string out;
    Writer w;
    w.i32(kOpen).rec(*od).i32(options);
    if (call(hconn, w, compCode, reason, &out) && *compCode != QVCC_FAILED && out.size() >= 4)
        std::memcpy(hobj, out.data(), 4);
}

void QVCLOSE(QVHCONN hconn, QVHOBJ* hobj, QVLONG options, QVLONG* compCode, QVLONG* reason) {
    std::string out;
    if (call(hconn, Writer().i32(kClose).i32(*hobj).i32(options), compCode, reason, &out) &&
        *compCode == QVCC_OK)
        *hobj = -1;
}

void QVGET(QVHCONN hconn, QVHOBJ hobj, QVMD* md, QVGMO* gmo, QVLONG bufferLength, void* buffer,
           QVLONG* dataLength, QVLONG* compCode, QVLONG* reason) {
    *dataLength = 0;
    if (!md || !gmo || (bufferLength > 0 && !buffer) || bufferLength < 0) {
        *compCode = QVCC_FAILED, *reason = !md ? QVRC_MD_ERROR : !gmo ? QVRC_GMO_ERROR : QVRC_BUFFER_LENGTH_ERROR;
        return;
    }
    std::string out;
    Writer w;
    w.i32(kGet).i32(hobj).rec(mdIn(md)).rec(*gmo).i32(bufferLength);
    if (!call(hconn, w, compCode, reason, &out)) return;
    if (out.size() < sizeof(QVMD) + sizeof(QVGMO) + 4) return;
    mdOut(md, out, 0);
    std::memcpy(gmo, out.data() + sizeof(QVMD), sizeof(QVGMO));
    std::memcpy(dataLength, out.data() + sizeof(QVMD) + sizeof(QVGMO), 4);
    const size_t at = sizeof(QVMD) + sizeof(QVGMO) + 4;
    const size_t n = std::min(out.size() - at, static_cast<size_t>(bufferLength));
    if (n) std::memcpy(buffer, out.data() + at, n);
}

static void putCommon(QVHCONN hconn, Writer& w, QVMD* md, QVPMO* pmo, QVLONG len, const void* buffer,
                      QVLONG* compCode, QVLONG* reason) {
    w.rec(mdIn(md)).rec(*pmo).bytes(buffer, static_cast<size_t>(len));
    std::string out;
    if (!call(hconn, w, compCode, reason, &out) || *compCode == QVCC_FAILED) return;
    mdOut(md, out, 0);
    if (out.size() >= sizeof(QVMD) + sizeof(QVPMO)) std::memcpy(pmo, out.data() + sizeof(QVMD), sizeof(QVPMO));
}

void QVPUT(QVHCONN hconn, QVHOBJ hobj, QVMD* md, QVPMO* pmo, QVLONG bufferLength, const void* buffer,
           QVLONG* compCode, QVLONG* reason) {
    if (!md || !pmo || bufferLength < 0 || (bufferLength > 0 && !buffer)) {
        *compCode = QVCC_FAILED, *reason = !md ? QVRC_MD_ERROR : !pmo ? QVRC_PMO_ERROR : QVRC_BUFFER_LENGTH_ERROR;
        return;
    }
    if (bufferLength > QV_MAX_MSG_LENGTH) {
        *compCode = QVCC_FAILED, *reason = QVRC_MSG_TOO_BIG_FOR_Q;
        return;
    }
    Writer w;
    w.i32(kPut).i32(hobj);
    putCommon(hconn, w, md, pmo, bufferLength, buffer, compCode, reason);
}

void QVPUT1(QVHCONN hconn, QVOD* od, QVMD* md, QVPMO* pmo, QVLONG bufferLength, const void* buffer,
            QVLONG* compCode, QVLONG* reason) {
    if (!od || !md || !pmo || bufferLength < 0 || (bufferLength > 0 && !buffer)) {
        *compCode = QVCC_FAILED, *reason = !od ? QVRC_OD_ERROR : !md ? QVRC_MD_ERROR : !pmo ? QVRC_PMO_ERROR
                                                                                          : QVRC_BUFFER_LENGTH_ERROR;
        return;
    }
    if (bufferLength > QV_MAX_MSG_LENGTH) {
        *compCode = QVCC_FAILED, *reason = QVRC_MSG_TOO_BIG_FOR_Q;
        return;
    }
    Writer w;
    w.i32(kPut1).rec(*od);
    putCommon(hconn, w, md, pmo, bufferLength, buffer, compCode, reason);
}

void QVINQ(QVHCONN hconn, QVHOBJ hobj, QVLONG selectorCount, const QVLONG* selectors, QVLONG intAttrCount,
           QVLONG* intAttrs, QVLONG charAttrLength, char* charAttrs, QVLONG* compCode, QVLONG* reason) {
    if (selectorCount < 0 || selectorCount > 256 || (selectorCount && !selectors)) {
        *compCode = QVCC_FAILED, *reason = QVRC_SELECTOR_COUNT_ERROR;
        return;
    }
    if (intAttrCount < 0 || intAttrCount > 256 || (intAttrCount && !intAttrs)) {
        *compCode = QVCC_FAILED, *reason = QVRC_INT_ATTR_COUNT_ERROR;
        return;
    }
    if (charAttrLength < 0 || charAttrLength > 65536 || (charAttrLength && !charAttrs)) {
        *compCode = QVCC_FAILED, *reason = QVRC_CHAR_ATTR_LENGTH_ERROR;
        return;
    }
    Writer w;
    w.i32(kInq).i32(hobj).i32(selectorCount);
    for (QVLONG i = 0; i < selectorCount; ++i) w.i32(selectors[i]);
    w.i32(intAttrCount).i32(charAttrLength);
    std::string out;
    if (!call(hconn, w, compCode, reason, &out) || *compCode == QVCC_FAILED) return;
    const size_t ints = static_cast<size_t>(intAttrCount) * 4;
    if (out.size() != ints + static_cast<size_t>(charAttrLength)) return;
    if (ints) std::memcpy(intAttrs, out.data(), ints);
    if (charAttrLength) std::memcpy(charAttrs, out.data() + ints, static_cast<size_t>(charAttrLength));
}

void QVSET(QVHCONN, QVHOBJ, QVLONG, const QVLONG*, QVLONG, const QVLONG*, QVLONG, const char*, QVLONG* compCode,
           QVLONG* reason) {
    *compCode = QVCC_FAILED, *reason = QVRC_FUNCTION_NOT_SUPPORTED;
}

void QVBEGIN(QVHCONN, void*, QVLONG* compCode, QVLONG* reason) {
    *compCode = QVCC_FAILED, *reason = QVRC_FUNCTION_NOT_SUPPORTED;
}

void QVCMIT(QVHCONN hconn, QVLONG* compCode, QVLONG* reason) {
    std::string out;
    call(hconn, Writer().i32(kCmit), compCode, reason, &out);
}

void QVBACK(QVHCONN hconn, QVLONG* compCode, QVLONG* reason) {
    std::string out;
    call(hconn, Writer().i32(kBack), compCode, reason, &out);
}

int qvTrim(const char* field, int len, char* target) {
    if (!field || !target || len < 0) return 0;
    size_t n = 0;
    while (n < static_cast<size_t>(len) && field[n] != '\0') ++n;
    while (n > 0 && field[n - 1] == ' ') --n;
    std::memcpy(target, field, n);
    target[n] = '\0';
    return 1;
}

}  // extern "C"
