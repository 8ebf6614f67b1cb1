// The transport of the UFM requests: a Unix socket of sequenced packets that
// only the UFM process reads. Every record keeps its layout (ufmproto.h): a
// client writes one request and reads its answer on its own connection, so
// no other process can read a request (it may carry passwords) or an answer.
// The socket's file lies in the instance's object folder, named after the
// object name that the daemon gives the alias "UMINPUT", and is open to the
// instance's user group only. The kernel tells the server, with each record,
// the process and account that sent it: the request's own message type is no
// proof of who asks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "ufmclnt/ufmproto.h"

// The file of the request socket: 0 with *path set, else the reason of the
// failed name resolution (the daemon API's) or ENAMETOOLONG. forServer
// registers the name for the caller, as the creator of a pipe does.
int32_t UFMSocketPath(std::string* path, bool forServer = false);

// Connects a new socket to the UFM process: 0 with *fd set (close-on-exec,
// every record it writes stamped with the writer's credentials); -404 when
// it does not run; else the reason of the path.
int32_t UFMConnect(int* fd);

// The sender of a record as the kernel told it.
struct UFMSender {
    int32_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
};

// The UFM process's end of the socket. One thread serves the requests with
// next and answer; wake may be called from any thread.
class UFMRequestSocket {
public:
    // Results of next.
    enum : long { RECEIVED = 0, DROPPED = 1, WOKEN = 2, FAILED = 8 };

    UFMRequestSocket() = default;
    ~UFMRequestSocket();
    UFMRequestSocket(const UFMRequestSocket&) = delete;
    UFMRequestSocket& operator=(const UFMRequestSocket&) = delete;

    // Binds and listens: 0; 8 with error() set (EADDRINUSE when a living UFM
    // process listens there already). group: the instance's user group, which
    // alone may connect (null or empty: the creator's group).
    long create(const char* group);
    // Waits for the next record of any client, in turn: RECEIVED with the
    // request (a shorter record zero-filled) and its sender; DROPPED for a
    // record longer than a request (taken off) or one without its sender's
    // credentials (its connection closed);
    // WOKEN after wake; FAILED when the socket fails (error() set).
    long next(umprcinp* request, UFMSender* sender);
    // Sends the answer to the client of the last request: 0; else the errno
    // (the client has gone or does not read: its connection is closed).
    int answer(const umprcout* answer);
    // Makes the next (or the current) call of next return WOKEN.
    void wake();
    // Closes every connection and removes the socket's file.
    void close();

    int error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    void drop(int fd);

    int listen_ = -1;
    int wake_ = -1;
    std::mutex wakeLock_;
    std::vector<int> clients_;
    std::deque<int> ready_;
    int current_ = -1;
    std::string path_;
    int error_ = 0;
};
