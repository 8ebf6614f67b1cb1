// QRXOSMailslot: a named mailslot, beside the signal mailslots of signals.h: an
// AF_UNIX datagram socket $QRX_OBJ_DIR/mailslot/<name> with the same access
// (the instance's groups). One write is one message, delivered whole and never
// mixed with another; the reader learns the size of the next message, how many
// wait, and who sent each (from the kernel).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class QRXOSMailslot {
public:
    QRXOSMailslot() = default;
    ~QRXOSMailslot();
    QRXOSMailslot(const QRXOSMailslot&) = delete;
    QRXOSMailslot& operator=(const QRXOSMailslot&) = delete;

    // The reading end: 0, or an errno value (EADDRINUSE while a live mailslot
    // holds the name, EINVAL for a name with "/" or an empty one). maxMessageSize
    // 0 takes any size; readTimeoutMs bounds read().
    int create(const char* name, long maxMessageSize, long readTimeoutMs);
    // The writing end of an existing mailslot: 0, or an errno value (ENOENT when
    // none reads under the name).
    int open(const char* name);
    // Writes one message (writing end); waits while the mailslot is full, at
    // most writeTimeoutMs. 0, or an errno value (ETIMEDOUT, ECONNREFUSED when the
    // reader has gone).
    int write(const void* data, long length, long writeTimeoutMs = 10000);
    // Reading end, without waiting: the size of the next message and the number
    // waiting (0 and 0 when none). 0, or an errno value.
    int info(long* nextSize, long* count);
    // Takes the next message into buf, waiting up to the read time-out: 0 with
    // its length and the sender's process and user id; ETIMEDOUT; EMSGSIZE when
    // buf is too small (the message stays for a larger buffer).
    int read(void* buf, long size, long* length, long* senderPid = nullptr, long* senderUid = nullptr);
    // Readable when a message waits (for poll).
    int descriptor() const { return fd_; }
    void close();

    // The socket path that a name maps to.
    static std::string pathOf(const char* name);

private:
    struct Message {
        std::vector<char> bytes;
        long pid = 0, uid = 0;
    };
    int drain();  // moves what the socket holds into waiting_
    int fd_ = -1;
    bool reader_ = false;
    long maxSize_ = 0, readTimeoutMs_ = 0;
    std::string path_;
    std::deque<Message> waiting_;
};
