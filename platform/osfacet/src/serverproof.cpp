// The proof of who serves a socket or object of the instance (see
// serverproof.h). The kernel's word only: the peer credentials of a connected
// socket, the owner of a file; never a name or pid the server itself tells.
#include "osfacet/serverproof.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/auxv.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "kobj/acl.h"
#include "osfacet/osbase.h"
#include "osfacet/osutil.h"

namespace {

// Decides whether the other end of a Unix socket, or the owner of an object, runs under an
// accepted uid, and reports a refusal once. QRXOSConnectServer and QRXOSProveOwner get the uid
// from the kernel, put it to QRXOSTrustedServerUid and return 0 or an errno value. Refusals go
// through refuse, which also calls the reporter held here, or writes to stderr if none is set.
std::atomic<QRXOSProofReporter> reporter{nullptr};

// The one line of a refusal.
int refuse(const std::string& what, uid_t uid) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s is served by uid %ld, not by the services' account or root: nothing is sent to it",
                  what.c_str(), static_cast<long>(static_cast<int>(uid)));
    QRX_OS_TRACE(QRX_TRC_ERROR, "%s", text);
    // Loaded once into r, so that a reporter reset by another thread cannot become null between
    // test and call.
    if (QRXOSProofReporter r = reporter.load()) r(text);
    else std::fprintf(stderr, "%s\n", text);
    return EPERM;
}

}  // namespace

bool QRXOSTrustedServerUid(uid_t uid) {
    if (uid == 0) return true;
    // In a set-id program the real uid is that of whoever started it, who could run a server of
    // his own; his uid then counts only if it is root's or the service account's.
    const bool setid = getauxval(AT_SECURE) != 0 || getuid() != geteuid() || getgid() != getegid();
    if (!setid && uid == getuid()) return true;
    uid_t service;
    gid_t group;
    return kobj::serviceAccount(&service, &group) && uid == service;
}

int QRXOSConnectServer(int fd, const std::string& path) {
    sockaddr_un addr;
    if (!OSFillUnixAddress(path, &addr)) return ENAMETOOLONG;
    int type = 0;
    socklen_t size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0) return errno;
    struct stat before {};
    // A datagram socket has no accepted connection to take peer credentials from, so the owner of
    // the socket file stands in. Device and inode are compared before and after the connect, to
    // notice a file swapped meanwhile.
    const bool datagram = type == SOCK_DGRAM;
    if (datagram && lstat(path.c_str(), &before) != 0) return errno;
    int rc;
    do rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return errno;
    if (datagram) {
        struct stat after {};
        if (lstat(path.c_str(), &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
            !S_ISSOCK(after.st_mode))
            return refuse("The socket " + path + " (replaced while it was reached)", after.st_uid);
        return QRXOSTrustedServerUid(after.st_uid) ? 0 : refuse("The socket " + path, after.st_uid);
    }
    ucred peer{};
    size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return errno;
    return QRXOSTrustedServerUid(peer.uid) ? 0 : refuse("The socket " + path, peer.uid);
}

int QRXOSProveOwner(uid_t owner, const std::string& name) {
    return QRXOSTrustedServerUid(owner) ? 0 : refuse("The object " + name, owner);
}

void QRXOSSetProofReporter(QRXOSProofReporter r) { reporter.store(r); }
