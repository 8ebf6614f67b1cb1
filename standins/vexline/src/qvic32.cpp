// libqvic32: reaches a manager over TCP through the client table; a name that
// begins with "*" takes the table's default manager.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client.h"
#include "paths.h"

namespace vexline {

int transportConnect(const std::string& name, QVLONG* reason) {
    ClientEntry e;
    if (name.empty() || !clientEntry(name, &e)) {
        *reason = QVRC_Q_MGR_NAME_ERROR;
        return -1;
    }
    sockaddr_in ia{};
    ia.sin_family = AF_INET;
    ia.sin_port = htons(static_cast<uint16_t>(e.port));
    // The manager listens on the loopback only.
    if (inet_pton(AF_INET, e.host == "localhost" ? "127.0.0.1" : e.host.c_str(), &ia.sin_addr) != 1) {
        *reason = QVRC_Q_MGR_NAME_ERROR;
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&ia), sizeof ia) != 0) {
        if (fd >= 0) ::close(fd);
        *reason = QVRC_Q_MGR_NOT_AVAILABLE;
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace vexline
