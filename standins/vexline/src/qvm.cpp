// libqvm: reaches a manager of this machine on the Unix socket of its folder.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "client.h"
#include "paths.h"

namespace vexline {

int transportConnect(const std::string& given, QVLONG* reason) {
    const std::string name = managerName(given.c_str(), given.size());
    if (name.empty()) {
        *reason = QVRC_Q_MGR_NAME_ERROR;
        return -1;
    }
    const std::string path = managerDir(name) + "/qm.sock";
    sockaddr_un ua{};
    ua.sun_family = AF_UNIX;
    if (path.size() >= sizeof ua.sun_path) {
        *reason = QVRC_Q_MGR_NAME_ERROR;
        return -1;
    }
    std::strcpy(ua.sun_path, path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&ua), sizeof ua) != 0) {
        if (fd >= 0) ::close(fd);
        *reason = QVRC_Q_MGR_NOT_AVAILABLE;
        return -1;
    }
    return fd;
}

}  // namespace vexline
