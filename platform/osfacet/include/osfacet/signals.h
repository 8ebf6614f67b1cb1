// QRXOSSignal: numbered signals between the processes of the system, in the
// manner of UNIX signals, over one mailslot per process. A reader thread per
// signal object runs the installed handlers one at a time, in arrival order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>

#include "osfacet/osbase.h"

// A signal handler gets the signal number. QRX_SIG_DFL (null) is the default
// action, QRX_SIG_IGN ignores the signal.
typedef void (*QRXSignalHandler)(int);
#define QRX_SIG_DFL (static_cast<QRXSignalHandler>(nullptr))
#define QRX_SIG_IGN (reinterpret_cast<QRXSignalHandler>(1))

// Signal numbers with a meaning inside the layer.
enum : long {
    QRX_SIG_ALIVE = 0,          // never sent: kill(pid, 0) tests whether pid lives
    QRX_SIG_KILL = 9,           // the layer's handler ends the process with exit code -1
    QRX_SIG_TERM = 15,          // default: the process ends with exit code 0
    QRX_SIG_CHILD_ENDED = 20,   // sent by an ending process to its "QRX_PPID"
    QRX_SIG_ALARM = 38,         // sent to the own process when an alarm expires
    QRX_SIG_STOP_READER = 99,   // ends the reader thread; never reaches a handler
    QRX_SIG_MAX = 62,           // handlers exist for 0 to QRX_SIG_MAX
};

// Results of the signal operations besides 0.
enum : long { QRX_SIG_NOT_ALIVE = 8, QRX_SIG_FAILED = 12 };

// The record written into a mailslot: the text "%d %d" (signal number, sender's
// process id), zero-filled to 10 bytes; a text of exactly 10 characters has no
// terminator. It carries a two-digit signal number with a process id of up to
// 7 digits.
#pragma pack(push, 1)
struct SignalMessage {
    char text[10];
};
#pragma pack(pop)
static_assert(sizeof(SignalMessage) == 10);

// Fills the record; false (record untouched) when the text does not fit into
// 10 characters, so that a sender id is never cut short.
bool encodeSignalMessage(long number, long senderPid, SignalMessage* record);
// Reads the first two blank-separated decimal words of n bytes (at most 10 are
// looked at; no terminator needed). False when they are not two numbers.
bool decodeSignalMessage(const void* bytes, size_t n, long* number, long* senderPid);

// The mailslot of a process is an AF_UNIX datagram socket
// $QRX_OBJ_DIR/mailslot/<pid>; the directory and the socket file give access to
// root and the groups "zibolsys" and "zibollpp" only. The object binds its
// mailslot under the namespace directory of the time it is constructed; kill()
// looks other processes' mailslots up under the current one.
//
// A record is taken only when the sender's process id in its text is the one
// the kernel reports for the sending socket (SCM_CREDENTIALS), so no process can
// speak in another's name; signal 99 is taken only from the own process.
//
// The process's own signal object (localSignals, see below) also receives the
// real SIGTERM of the process: it runs the 15 entry on the reader thread, with
// the sender of the SIGTERM as the last sender. A program that must handle
// SIGTERM itself calls claimTermSignal() first.
class QRXOSSignal : public QRXOSBaseClass {
public:
    // Creates the mailslot, the pause guard "<pid>" and the alarm guard
    // "alarm<pid>" and starts the reader thread. Without the mailslot or the pause
    // guard the object is unusable: every operation answers 12 (wait() -1).
    QRXOSSignal();
    // AtFirstUse makes none of that yet: the first operation does (or open()).
    enum class Start { Now, AtFirstUse };
    explicit QRXOSSignal(Start start);
    // Makes what an object made AtFirstUse has left for later; nothing once done.
    void open();
    // Stops the reader thread (signal 99 to itself, waiting at most 200 ms),
    // ends a pending alarm without signal and removes the mailslot.
    ~QRXOSSignal() override;
    QRXOSSignal(const QRXOSSignal&) = delete;
    QRXOSSignal& operator=(const QRXOSSignal&) = delete;

    // Installs handler for number (QRX_SIG_DFL, QRX_SIG_IGN or a function):
    // 0; 12 when unusable or the number is outside 0 to 62.
    long signal(long number, QRXSignalHandler handler);
    // Number 0: 0 when pid lives (its alive semaphore opens), else 8 with last
    // error 201 (no such semaphore) or 200. Other numbers: 0 when the record was
    // written into pid's mailslot, else 12 with the errno value as last error
    // (11 when the mailslot is full: the record is lost, the sender does not
    // wait). 12 when unusable.
    long kill(long pid, long number);
    // Sends number to the own process: 0, or 12.
    long raise(long number);
    // After seconds (> 0), signal 38 to the own process; replaces a pending
    // alarm. 0 or less does nothing (a pending alarm stays). A second lasts
    // QRX_ALARM_SECOND_MS when the environment sets it (tests shorten it).
    void alarm(long seconds);
    // Waits until a signal has arrived since the last return of pause (or since
    // construction): 0; 12 when unusable.
    long pause();
    // The process id of the sender of the last signal received; -1 when unusable.
    long wait();
    // The reader thread's loop; 0 when it ends (signal 99 or a failed read).
    unsigned long waitForSignal();
    // The alarm thread's body: signal 38 when the alarm guard stays set for the
    // alarm delay.
    void threadAlarm();

    // Takes the real SIGTERM away from the layer: its default action is restored
    // and no signal object routes it any more, so the program may install its
    // own handler (the daemon service, whose stop control it is).
    static void claimTermSignal();

    // Removes the mailslots that no process reads any more (left by processes
    // that were killed or crashed): the number removed.
    static long sweepMailslots();

    struct Core;  // state shared with the reader and alarm threads

private:
    enum : int { kClosed, kOpening, kOpen };
    void openNow();
    std::shared_ptr<Core> core_;
    std::recursive_mutex openLock_;
    std::atomic<int> openState_{kClosed};
};

// The process's signal object, made when the layer is loaded. Its mailslot
// and the process's alive semaphore are made then in an object folder that the
// instance has used, else at the process's first use of this object or of any
// kernel object (so that a program that only reads its command line makes
// nothing there).
extern QRXOSSignal* localSignals;

// Makes them now (a program that other processes signal before it uses any object).
void QRXOSStartSignals();

// Plain-function entry points: localSignals, and signal() on an object.
extern "C" QRXOSSignal* getSignalEntryPoint();
extern "C" long setSignal(QRXOSSignal* object, int number, QRXSignalHandler handler);
