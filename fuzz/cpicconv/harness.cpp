// The CPI-C stand-in's readers of outside input, its source compiled in. The
// first byte chooses:
//   0: the partner's frames to an accepted conversation; the program receives
//      (each receive's requested length from the second byte on), confirms
//      what asks for it and answers a send turn with a record, until the
//      conversation ends;
//   1: the side-information file (up to the first NUL), then the symbolic
//      destination looked up in it (the rest, blank-padded to 8);
//   2: the transaction program starter: its TP table (up to the first NUL),
//      then the allocate frames of one connection.
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "../../standins/cpic/src/cpic.cpp"
#include "fuzzsupport.h"

void fuzzServe(int conn, const std::string& table);

namespace {

// A connection whose far end has sent the bytes and closed its sending side.
int partner(const uint8_t* data, size_t size, int* far) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    int big = 1 << 20;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    for (size_t at = 0; at < size;) {
        const ssize_t w = ::write(sv[1], data + at, size - at);
        if (w <= 0) std::abort();
        at += static_cast<size_t>(w);
    }
    shutdown(sv[1], SHUT_WR);
    *far = sv[1];
    return sv[0];
}

void conversation(const uint8_t* data, size_t size) {
    if (size < 1) return;
    int far = -1;
    const int fd = partner(data + 1, size - 1, &far);
    setenv(kEnvConvFd, std::to_string(fd).c_str(), 1);
    setenv(kEnvSyncLevel, (data[0] & 1) ? "1" : "0", 1);
    unsigned char id[8];
    CM_INT32 rc = -1;
    cmaccp(id, &rc);
    if (rc != CM_OK) std::abort();
    static const CM_INT32 lengths[4] = {0, 1, 100, static_cast<CM_INT32>(kMaxRecord)};
    std::vector<unsigned char> buffer(kMaxRecord);
    for (int k = 0; k < 200 && find(id); ++k) {
        CM_INT32 want = lengths[(data[0] >> (2 * (k % 4))) & 3];
        CM_INT32 dataReceived = -1, length = -1, status = -1, rts = -1;
        cmrcv(id, buffer.data(), &want, &dataReceived, &length, &status, &rts, &rc);
        if (rc == CM_OK && (length < 0 || length > want)) std::abort();
        if (rc == CM_PROGRAM_STATE_CHECK || rc == CM_PROGRAM_PARAMETER_CHECK) break;
        if (status == CM_CONFIRM_RECEIVED || status == CM_CONFIRM_SEND_RECEIVED || status == CM_CONFIRM_DEALLOC_RECEIVED)
            cmcfmd(id, &rc);
        if (status == CM_SEND_RECEIVED || status == CM_CONFIRM_SEND_RECEIVED) {
            unsigned char record[4] = {'O', 'K', 0, 1};
            CM_INT32 n = 4;
            cmsend(id, record, &n, &rts, &rc);
        }
    }
    if (find(id)) {
        CM_INT32 type = CM_DEALLOCATE_ABEND;
        cmsdt(id, &type, &rc);
        cmdeal(id, &rc);
    }
    forget(id);
    ::close(far);
}

std::string upToNul(const uint8_t*& data, size_t& size) {
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t n = end ? static_cast<size_t>(end - data) : size;
    std::string text(reinterpret_cast<const char*>(data), n);
    data += end ? n + 1 : n;
    size -= end ? n + 1 : n;
    return text;
}

void sideInformation(const uint8_t* data, size_t size) {
    const std::string file = upToNul(data, size);
    setenv("QRX_CPIC_SIDEINFO", zibol::fuzz::writeFile("sideinfo", reinterpret_cast<const uint8_t*>(file.data()),
                                                       file.size()).c_str(), 1);
    std::string dest(reinterpret_cast<const char*>(data), std::min<size_t>(size, CM_SYM_DEST_LENGTH));
    dest.resize(CM_SYM_DEST_LENGTH, ' ');
    unsigned char id[8];
    CM_INT32 rc = -1;
    cminit(id, reinterpret_cast<unsigned char*>(dest.data()), &rc);
    if (rc == CM_OK) {
        ConvPtr c = find(id);
        // Only a loopback partner on a real port is ever taken from the file.
        in_addr a{};
        if (!c || inet_pton(AF_INET, c->host.c_str(), &a) != 1 || (ntohl(a.s_addr) >> 24) != 127 || c->port <= 0 ||
            c->port > 65535 || c->tpName.empty())
            std::abort();
        forget(id);
    } else if (rc != CM_PROGRAM_PARAMETER_CHECK) {
        std::abort();
    }
}

void starter(const uint8_t* data, size_t size) {
    const std::string table = upToNul(data, size);
    const std::string path =
        zibol::fuzz::writeFile("tptable", reinterpret_cast<const uint8_t*>(table.data()), table.size());
    int far = -1;
    const int fd = partner(data, size, &far);
    fuzzServe(fd, path);
    ::close(fd);
    ::close(far);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zibol::fuzz::scratchDir();
    if (size < 1) return 0;
    if (!std::getenv("QRX_PATH")) setenv("QRX_PATH", zibol::fuzz::scratchDir().c_str(), 1);
    switch (data[0] % 3) {
    case 0: conversation(data + 1, size - 1); break;
    case 1: sideInformation(data + 1, size - 1); break;
    default: starter(data + 1, size - 1); break;
    }
    return 0;
}
