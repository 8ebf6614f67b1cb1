// A process that stands in for a server of the instance, as an operator with
// a shell would try: it removes the server's socket or queue and puts its own
// under the name, answers every request with 0, and appends whatever reaches
// it to a file. Words:
//   stream PATH FILE   a seqpacket socket at PATH (the UFM request socket)
//   dgram PATH FILE    a datagram socket at PATH (a sender gate)
//   queue NAME FILE    a message queue of the object folder named NAME
// Prints "unlink rc=<errno or 0>" (what removing the server's file gave),
// waits for a line "go", and prints "ready" once it listens; ends at the next
// line or when its standard input closes.
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kobj/kobj.h"
#include "osfacet/msgqueue.h"
#include "ufmclnt/ufmproto.h"

namespace {

std::string recordFile;

void keep(const void* bytes, size_t n) {
    std::ofstream(recordFile, std::ios::app | std::ios::binary).write(static_cast<const char*>(bytes),
                                                                       static_cast<std::streamsize>(n));
}

// Tells what the removal gave and waits for the word to go on; with the
// server's file still in place there is nothing to stand in for.
void removed(int gone) {
    std::printf("unlink rc=%d\n", gone);
    std::fflush(stdout);
    if (gone != 0) std::exit(1);
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr) std::exit(1);
}

int bindAt(const std::string& path, int type) {
    removed(unlink(path.c_str()) == 0 ? 0 : errno);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::printf("bind rc=%d\n", errno);
        return -1;
    }
    chmod(path.c_str(), 0666);
    if (type != SOCK_DGRAM && listen(fd, 16) != 0) return -1;
    return fd;
}

// Serves until standard input closes: every record is kept and answered 0.
void serve(int listener, bool stream) {
    std::vector<pollfd> fds = {{0, POLLIN, 0}, {listener, POLLIN, 0}};
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            if (stream) {
                const int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) fds.push_back({c, POLLIN, 0});
            } else {
                char bytes[4096];
                const ssize_t n = recv(listener, bytes, sizeof bytes, 0);
                if (n > 0) keep(bytes, static_cast<size_t>(n));
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            char bytes[4096];
            const ssize_t n = recv(fds[i].fd, bytes, sizeof bytes, MSG_DONTWAIT);
            if (n <= 0) {
                close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<long>(i--));
                continue;
            }
            keep(bytes, static_cast<size_t>(n));
            umprcinp request{};
            std::memcpy(&request, bytes, std::min(sizeof request, static_cast<size_t>(n)));
            umprcout answer{};
            answer.lpid = request.lpid;
            answer.length = sizeof answer - sizeof answer.lpid;
            answer.Fkt = request.lfktindex;
            send(fds[i].fd, &answer, sizeof answer, MSG_NOSIGNAL);
        }
    }
}

// Removes the files of the queue NAME (its segment and semaphores) and makes
// a queue of its own under the name.
int standInForQueue(const std::string& name) {
    const std::string dir = kobj::objectDir(), prefix = kobj::fileNameOf(name + "/");
    int gone = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0 &&
                unlink((dir + "/" + e->d_name).c_str()) != 0 && gone == 0)
                gone = errno;
        closedir(d);
    }
    removed(gone);
    static QRXOSMessageQueue queue;
    if (queue.msgget(name.c_str(), MSGQ_IPC_CREAT, "zibolsys") != 0) {
        std::printf("msgget rc=%ld\n", queue.getLastError());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // What reaches the queue is kept, until standard input closes.
    std::vector<char> bytes(MSGQ_MAX_LENGTH);
    for (;;) {
        pollfd in{0, POLLIN, 0};
        if (poll(&in, 1, 0) > 0) return 0;
        long type = 0;
        const long n = queue.msgrcv(bytes.data(), static_cast<long>(bytes.size()), type, 0, 100);
        if (n > 0) keep(bytes.data(), static_cast<size_t>(n));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string kind = argv[1], where = argv[2];
    recordFile = argv[3];
    if (kind == "queue") return standInForQueue(where);
    const bool stream = kind == "stream";
    const int fd = bindAt(where, stream ? SOCK_SEQPACKET : SOCK_DGRAM);
    if (fd < 0) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    serve(fd, stream);
    unlink(where.c_str());
    return 0;
}
