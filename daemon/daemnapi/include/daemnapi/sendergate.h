// The kernel-checked sender of a command record. A record names its sender by
// the process id the sender writes into it, and the command queue is shared
// memory, so any process that may write the queue could name another one. Beside
// the queue the daemon therefore keeps a datagram socket whose messages the
// kernel stamps with the sending process's real id: right before a record, the
// sender writes a short proof there (the record's process id, counter and
// command), and the daemon takes a record only when a proof stamped by that
// process has come in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "daemnapi/protocol.h"

// The socket path that belongs to the queue named queueName.
std::string QrxdSenderGatePath(const std::string& queueName);

// Removes the gates of the object folder that no process has open any more
// (their receiver was killed or crashed): the number removed.
long QrxdSweepSenderGates();

// Sends the proof of msg (as it is about to be written) to the gate of the
// queue named queueName: 0; also 0 when the queue has no gate (no daemon that
// checks senders created it); else an errno value.
int QrxdSendSenderProof(const std::string& queueName, const QrxdMsg& msg);

// The same for a record that does not name its sender (a pipe record of
// another protocol): the proof carries the record's digest and the sender's
// own pid, and the gate learns who sent it from the kernel. A gate that is not
// there (yet) is waited for up to waitMs: 0, or an errno value (ENOENT or
// ECONNREFUSED when no gate came).
int QrxdSendRecordProof(const std::string& queueName, const void* record, size_t size, long waitMs);
uint32_t QrxdRecordDigest(const void* record, size_t size);

// Who sent a record, as the kernel stamped its proof: the sender's pid, real
// user id and effective group id.
struct QrxdProvenSender {
    int32_t pid = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
};

class QrxdSenderGate {
public:
    QrxdSenderGate() = default;
    ~QrxdSenderGate();
    QrxdSenderGate(const QrxdSenderGate&) = delete;
    QrxdSenderGate& operator=(const QrxdSenderGate&) = delete;

    // Creates the gate of the queue named queueName, readable and writable by
    // its owner and by group (when given and known): 0, or an errno value.
    int create(const std::string& queueName, const char* group);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // True when a proof for msg stamped by the kernel with msg.lPid has come in,
    // or, for PRCDIED (which names the ended process), stamped with ownPid; the
    // proof is used up. *uid (when given) receives the sender's real user id.
    bool confirm(const QrxdMsg& msg, int32_t ownPid, uint32_t* uid = nullptr);
    // True when a record proof for these bytes has come in; *who receives its
    // sender; the proof is used up.
    bool confirmRecord(const void* record, size_t size, QrxdProvenSender* who);

private:
    struct Proof {
        int32_t kernelPid;
        uint32_t kernelUid;
        uint32_t kernelGid;
        int32_t lPid;
        uint16_t counter;
        uint16_t command;
    };
    // Takes the proof with these fields; a stamp below 0 asks for a record
    // proof, whose lPid must be the kernel's.
    bool take(int32_t stamp, int32_t lPid, uint16_t counter, uint16_t command, QrxdProvenSender* who);
    void drain();
    void drainWhileOpen();
    int fd_ = -1;
    int stopFd_ = -1;       // wakes the drainer when the gate closes
    std::thread drainer_;
    std::mutex lock_;       // the socket's reads and the list of proofs
    std::string path_;
    std::deque<Proof> pending_;
};
