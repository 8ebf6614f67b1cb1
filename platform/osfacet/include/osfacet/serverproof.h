// Who answers a client of the instance. A server's socket, mailslot, queue or
// segment is found by name in the object folder; before a client sends a
// password or believes an answer, it proves from the kernel that the services'
// account (QRX_SERVICE_USER) or root serves it. The folder is sticky, so no
// member of the instance's group can remove or rename what those accounts made
// there; what he made himself under a server's name fails this proof.
#pragma once

#include <sys/types.h>

#include <string>

// True when a server running as uid may be believed: root, the service
// account, or this process's own account when the process is not set-id (a
// server of its own account could read its memory anyway; a setgid program
// never believes its caller's account).
bool QRXOSTrustedServerUid(uid_t uid);

// Connects the Unix socket fd to the server socket at path and proves who
// serves it: a stream or seqpacket socket by the credentials of the process
// that listens (SO_PEERCRED); a datagram socket (a mailslot, which has no
// peer credentials) by the owner of its socket file, which must be the same
// file before and after the connect. 0; the errno of the connect; or EPERM
// when another account serves it, after one diagnosis line naming path and
// that account's uid.
int QRXOSConnectServer(int fd, const std::string& path);

// The proof for an object a client opened by name (a server's queue or
// segment): 0 when owner, the account that made its file, is root or the
// service account; otherwise EPERM after one diagnosis line naming the object
// and the owner's uid.
int QRXOSProveOwner(uid_t owner, const std::string& name);

// The writer of the diagnosis line. The logging library sets one when it is
// loaded; without one the line goes to the layer's trace and standard error.
using QRXOSProofReporter = void (*)(const char* text);
void QRXOSSetProofReporter(QRXOSProofReporter reporter);
