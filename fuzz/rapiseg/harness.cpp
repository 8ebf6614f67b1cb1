// The remote API server's segment intake: the input is what a partner sends on
// one connection; the conversation runs with an account check that passes and
// no daemon, so every first record is refused by the executer. Whatever came
// in, the server sends only whole segments (a reply, F6 or F5), F5 only last.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzzsupport.h"
#include "tciconv.h"

namespace {
int pass(TciContext&, const char*, const char*) { return TCI_USER_PASSED; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256 * 1024) return 0;
    zibol::fuzz::scratchDir();
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    int big = 1 << 20;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fds[0], data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    shutdown(fds[0], SHUT_WR);
    {
        auto c = std::make_unique<TciContext>();
        c->checkAccount = pass;
        c->receiveSeconds = 1;
        TciAdopt(*c, fds[1]);
        TciConversation(*c);
    }
    std::string out;
    char buf[8192];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    size_t at = 0;
    while (at < out.size()) {
        if (out.size() - at < 5) std::abort();
        const size_t length = (static_cast<unsigned char>(out[at]) << 8) | static_cast<unsigned char>(out[at + 1]);
        if (length < 5 || length > RAPI_BUFFER_SIZE || out.size() - at < length) std::abort();
        if (length == 5) {
            if (out.compare(at + 2, 2, "\x81\xFF") != 0) std::abort();
            const unsigned char f = static_cast<unsigned char>(out[at + 4]);
            if (f != 0xF6 && f != 0xF5) std::abort();
            if (f == 0xF5 && at + 5 != out.size()) std::abort();
        }
        at += length;
    }
    return 0;
}
