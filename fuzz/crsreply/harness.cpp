// The card reader client's reply intake: the input is what the server sends in
// answer to a READ. The call must end with a defined code and never hand more
// than the caller's 3000 bytes, nor anything with a failure.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "fuzzsupport.h"
#include "rdrclien/rdrclien.h"
#include "rdrclien_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    int big = 1 << 20;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fds[0], data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    shutdown(fds[0], SHUT_WR);
    rdrclienAdoptConnection(fds[1]);
    char buffer[3000 + 64];
    for (char& c : buffer) c = 0x5A;
    unsigned short length = 0;
    char text[256];
    short rc = read_rcom(buffer, &length, 10, text);
    if (rc != 0 && rc != 11 && rc != 42 && rc != 82 && rc != 83 && rc != 99) std::abort();
    if (length > 3000 || (rc != 0 && length != 0)) std::abort();
    for (int i = 3000; i < 3064; ++i)
        if (buffer[i] != 0x5A) std::abort();
    close_rcom(text);
    close(fds[0]);
    return 0;
}
