// The card reader server's request intake: the input is what a client sends on
// one connection; the conversation answers it with a port that succeeds at
// once. Every reply must be a whole scrambled PDU whose counts fit its length.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "crsserve.h"
#include "fuzzsupport.h"

namespace {
short init0(const char*, unsigned short, unsigned short, const unsigned char*, unsigned short, char*) { return 0; }
short read0(char* b, short* n, unsigned short, unsigned short, unsigned short, char*) {
    std::memcpy(b, "\x02\x10\x03", 3);
    *n = 3;
    return 0;
}
short write0(char*, short*, unsigned short, unsigned short, char*) { return 0; }
short close0(unsigned short, unsigned short, char*) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The limit also bounds what the socket has to hold, since the whole input is written before
    // the server reads a byte.
    if (size > 64 * 1024) return 0;
    auto s = std::make_unique<CrsServer>();
    s->port = CrsPortCalls{init0, read0, write0, close0};
    Crs_port(*s, "COM1");
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    int big = 1 << 20;
    // One thread plays both ends, so a full buffer would block for good: this end must hold the
    // input, the other all replies until Crs_serve returns.
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fds[0], data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Closes only the sending direction: the server meets end of file after the input, while the
    // replies can still be read from fds[0].
    shutdown(fds[0], SHUT_WR);
    s->socket.sockSetHandle(static_cast<unsigned>(fds[1]));
    s->connected = true;
    Crs_serve(*s);
    // The read loop below ends at end of file, so the server's end, fds[1], must be closed by
    // then; the harness does not close it itself.
    Crs_trm(*s);
    std::string out;
    char buf[8192];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    size_t at = 0;
    while (at < out.size()) {
        if (out.size() - at < CRS_SCRAMBLE_PREFIX + CRS_PDU_MIN || out[at] || out[at + 1]) std::abort();
        crs_pdu_s r{};
        // The length is in clear at offset 10 and is checked before it sizes the copy into r.
        std::memcpy(&r, out.data() + at + 10, 2);
        if (r.total_length < CRS_PDU_MIN || r.total_length > CRS_PDU_MAX || out.size() - at - 10 < r.total_length)
            std::abort();
        std::memcpy(&r, out.data() + at + 10, r.total_length);
        // Scrambling starts after the two length bytes, hence the + 2 and - 2.
        BzvScrambleData(reinterpret_cast<const unsigned char*>(out.data() + at + 2),
                        reinterpret_cast<unsigned char*>(&r) + 2, r.total_length - 2u);
        if (!crsLengthsAgree(r)) std::abort();
        // A total_length of 100 moves on by 110 bytes.
        at += 10 + r.total_length;
    }
    return 0;
}
