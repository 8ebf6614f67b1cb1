// The X.25 adapter: the verbs of the engine's verb request blocks, carried out
// over XOT (one TCP connection per call, loopback only). Verbs run on the
// caller's thread under one lock; an I/O thread reads the peers' packets,
// sends Data within the window and completes the outstanding verbs. A verb's
// completion is written into its block before its event is signalled.
//
// Settings: QRX_X25_LINKS names the link table, QRX_X25_PCAP a capture file of
// every XOT segment, QRX_X25_TEST test modes ("silent=<verb code>": that verb
// is accepted but never completes; "refuse=<verb code>": that verb is
// refused at once; "linkrefuse": link connects are refused; "listenflag=<n>":
// X25LISTEN leaves n in the flag byte of the route's entry).
#include "x25adapter/x25adapter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kobj/kobj.h"
#include "linktab.h"
#include "osfacet/kernelobj.h"
#include "pcap.h"
#include "x25wire.h"

namespace {

using x25::Bytes;
using Clock = std::chrono::steady_clock;

// X.25 clearing causes and diagnostics the adapter gives.
enum : uint8_t {
    CAUSE_DTE = 0x00,
    // Given when the TCP connection ends without a Clear having been asked for on this side.
    CAUSE_OUT_OF_ORDER = 0x09,
    // Goes with a diagnostic in the Clear that clearForFault sends after a packet the call cannot
    // accept.
    CAUSE_PROCEDURE = 0x05,
    // Answers a Call that arrives while no X25CALLRECEIVE is outstanding.
    CAUSE_BUSY = 0x01,
    DIAG_NONE = 0x00,
    DIAG_INVALID_PS = 0x01,
    DIAG_INVALID_PR = 0x02,
    DIAG_INVALID_TYPE = 0x21,
    DIAG_UNASSIGNED_LCN = 0x24,
    DIAG_TOO_LONG = 0x27,
    DIAG_FORMAT = 0x26,
};

// An event handle: a word that the wait sets sleep on, set once on completion.
// It is set under the adapter's lock and its sleepers are woken once the lock
// is let go (wakeSet), so that a woken engine thread does not meet the lock
// still held.
class AdapterEvent : public kobj::Waitable {
public:
    const uint32_t* futexWord() const override { return &word_; }
    uint32_t waitStart() const override { return 0; }
    // Taking the event does not reset it, so one completion satisfies every thread that waits on
    // it; giveBack therefore has nothing to undo.
    bool tryTake(uint32_t) override { return ready(); }
    void giveBack() override {}
    // The acquire pairs with the release in set: a thread that sees 1 here also sees the results
    // written into the block before it.
    bool ready() const override { return __atomic_load_n(&word_, __ATOMIC_ACQUIRE) != 0; }
    void reset() { __atomic_store_n(&word_, 0, __ATOMIC_RELEASE); }
    void set() { __atomic_store_n(&word_, 1, __ATOMIC_RELEASE); }
    // The count is the largest int, so the call wakes all sleepers at once. It leaves the word
    // alone, which set must have changed before.
    void wake() { syscall(SYS_futex, &word_, FUTEX_WAKE, 0x7fffffff, nullptr, nullptr, 0); }

private:
    uint32_t word_ = 0;
};

// Handles are index (1 to kEvents - 1) plus a generation in the upper half,
// so that a stale handle closes nothing.
constexpr uint32_t kEvents = 1024;

// A slot is reused but not freed. Closing it advances the generation, so the handles given out for
// its earlier uses stop matching in slotOf.
struct EventSlot {
    AdapterEvent event;
    uint16_t generation = 1;
    bool open = false;
};

// An outstanding asynchronous verb: its block's offset and event.
struct Pending {
    // The block is kept as an offset because the engine and the adapter map the segment at
    // different addresses; blockAt turns it into an address in the adapter's mapping.
    bool active = false;
    uint32_t block = 0;
    uint32_t event = 0;
};

// What a peer may have waiting for the engine's data receives; more clears
// the call, so that a peer that floods the call cannot grow the adapter.
constexpr size_t kMaxReceived = 16;

// One item for X25DATARECEIVE: a whole message, a reset or an interrupt. Cause and diagnostic
// carry values for a reset and are zero for the other two.
struct Received {
    uint8_t type;
    uint8_t cause, diagnostic;
    Bytes data;
};

// An outgoing call goes from Connecting (TCP) through WaitAccepted (Call Request sent) to Data. An
// incoming one starts in WaitLocalAccept and enters Data with X25CALLACCEPT. Clearing waits for
// the peer's answer to the engine's own clear. Gone has no connection but keeps the id, the cause
// and the received items, so that later verbs can still learn of them; None has no call at all,
// and both let a new call take the record.
enum class CallState { None, Connecting, WaitAccepted, WaitLocalAccept, Data, Clearing, Gone };

struct Call {
    int fd = -1;
    // Zero means no call; nextCallId starts at 1. The engine knows the call by this number as
    // conn_id.
    uint32_t id = 0;
    uint16_t lcn = 1;
    CallState state = CallState::None;
    // Looked at in Connecting (5 seconds) and Clearing (2 seconds) and ignored in the other
    // states.
    Clock::time_point deadline;
    Bytes pendingCall;        // the Call Request to send once TCP is up
    Bytes inbuf;              // the TCP stream not yet taken apart
    Bytes outbuf;             // bytes not yet written
    // Replaced by the link's values when a call starts; the peer's facilities can then lower them
    // but not raise them.
    int packetSize = 128, window = 2;
    // Sequence numbers modulo 8: the next P(S) to send, the next P(S) expected, and the last P(R)
    // the peer gave. Packets from peerPr up to vs are sent but not yet acknowledged.
    uint8_t vs = 0, vr = 0, peerPr = 0;
    // Data of packets that had the M bit set, kept until the packet without it completes the
    // message.
    Bytes assembling;
    std::deque<Received> received;
    std::deque<std::pair<Bytes, bool>> toSend;   // user data and M bit
    uint8_t cause = 0, diagnostic = 0;           // of the clear
    // Can be true before the state is Gone: X25CALLCLEAR sets it at once, while the Clear Confirm
    // is still awaited.
    bool cleared = false;
    // Being non-empty also marks that the Call Request has arrived, so a second one on the same
    // call is a fault.
    Bytes callBlock;          // the incoming Call, as the call receive block
};

struct Adapter {
    std::mutex mu;
    bool initialised = false;
    // Used to turn the block addresses the engine passes into offsets; apart from X25APPINIT, the
    // verbs work through seg.
    uint8_t* engineBase = nullptr;   // the engine's mapping of the segment
    uint8_t* seg = nullptr;          // the adapter's own mapping
    QRXOSNamedSharedMemory shm;
    x25::Link link;
    uint8_t linkStatus = X25_LS_DISCONNECTED, direction = 0;
    int listenFd = -1;
    bool listening = false;
    Call call;
    uint32_t nextCallId = 1;
    // One outstanding verb of each kind; the send and both receives answer X25_BUSY while theirs
    // is active.
    Pending callVerb, sendVerb, receiveVerb, callReceiveVerb;
    std::vector<Pending> statusWaits;
    EventSlot events[kEvents];
    std::vector<AdapterEvent*> setEvents;  // set under the lock, their sleepers not yet woken
    // A pipe whose read end the I/O thread polls, so that a verb can interrupt the poll when there
    // is a new socket or new output.
    int wake[2] = {-1, -1};
    bool threadStarted = false;
    std::unique_ptr<x25::PcapWriter> pcap;
    int silentVerb = -1;
    int refusedVerb = -1;
    int listenFlag = 0;
    bool linkRefuse = false;
};

Adapter& A() {
    // Never destroyed: the I/O thread may outlive the static destructors.
    static Adapter* a = new Adapter;
    return *a;
}

// The caller must have checked the offset against the segment size, and seg must be mapped.
XVRB* blockAt(uint32_t offset) { return reinterpret_cast<XVRB*>(A().seg + offset); }

// Gives the first free slot as a handle: slot 3 in generation 1 becomes 0x00010003. Zero means
// that no slot is free, and cannot be a real handle since slot 0 is left out. Completing a verb
// does not free its slot; only X25CloseEvent does.
uint32_t newEvent() {
    Adapter& a = A();
    for (uint32_t i = 1; i < kEvents; ++i) {
        EventSlot& s = a.events[i];
        if (s.open) continue;
        s.open = true;
        s.event.reset();
        return static_cast<uint32_t>(s.generation) << 16 | i;
    }
    return 0;
}

EventSlot* slotOf(uint32_t handle) {
    const uint32_t i = handle & 0xFFFF;
    if (i == 0 || i >= kEvents) return nullptr;
    EventSlot& s = A().events[i];
    if (!s.open || s.generation != (handle >> 16)) return nullptr;
    return &s;
}

// Must run under the adapter's lock, as it adds to setEvents. If the engine has closed the handle
// meanwhile, slotOf finds nothing and the completion goes unannounced.
void signalEvent(uint32_t handle) {
    if (EventSlot* s = slotOf(handle)) {
        s->event.set();
        A().setEvents.push_back(&s->event);
    }
}

// Lets go of the adapter's lock, then wakes the sleepers of the events set
// under it (the slots live as long as the process).
void unlockAndWake(std::unique_lock<std::mutex>& lock) {
    // The list is taken while the lock is still held; after the unlock another thread may already
    // be filling setEvents again.
    std::vector<AdapterEvent*> set;
    set.swap(A().setEvents);
    lock.unlock();
    for (AdapterEvent* e : set) e->wake();
}

void wakeThread() {
    const char c = 1;
    // The pipe does not block. A write that fails because the pipe is full loses nothing, since
    // the bytes in it already make the poll return.
    if (A().wake[1] >= 0) (void)!write(A().wake[1], &c, 1);
}

// Completes a pending verb with rc; fill writes the rest of the block first.
template <typename F>
void complete(Pending& p, uint16_t rc, F fill) {
    // An inactive verb is left alone, so callers may complete without asking whether anyone waits.
    // Clearing the flag first means that a second completion cannot write a block the engine may
    // have reused.
    if (!p.active) return;
    p.active = false;
    XVRB* b = blockAt(p.block);
    b->rc = rc;
    fill(b);
    signalEvent(p.event);
}
void complete(Pending& p, uint16_t rc) {
    complete(p, rc, [](XVRB*) {});
}

// A new verb on a block ends an older outstanding one of the same block: its
// event fires, its block is not written any more.
void dropPendingOn(uint32_t block) {
    Adapter& a = A();
    for (Pending* p : {&a.callVerb, &a.sendVerb, &a.receiveVerb, &a.callReceiveVerb})
        if (p->active && p->block == block) {
            // The old event must fire here: takeEvent is about to store a new handle in the block,
            // and nothing would signal the old one afterwards.
            p->active = false;
            signalEvent(p->event);
        }
    for (auto it = a.statusWaits.begin(); it != a.statusWaits.end();)
        if (it->block == block) {
            signalEvent(it->event);
            it = a.statusWaits.erase(it);
        } else {
            ++it;
        }
}

// Copies the status into the fixed area of the segment; seg must be mapped.
void fillStatus() {
    Adapter& a = A();
    uint8_t* area = a.seg + X25SEG_LINK_STATUS;
    area[X25LSA_STATUS] = a.linkStatus;
    area[X25LSA_DIRECTION] = a.direction;
}

void setLinkStatus(uint8_t status, uint8_t direction) {
    Adapter& a = A();
    const bool changed = status != a.linkStatus || direction != a.direction;
    a.linkStatus = status;
    a.direction = direction;
    fillStatus();
    // Status waits end on a change alone. Setting the same status and direction again refreshes
    // the area and leaves them waiting.
    if (!changed) return;
    for (Pending& p : a.statusWaits) {
        p.active = true;
        complete(p, X25_OK);
    }
    // Completing marks the entries inactive but does not remove them, so the list is emptied once
    // all events are set.
    a.statusWaits.clear();
}

// ---- the call ------------------------------------------------------------

// A segment goes onto the connection at once when nothing waits before it;
// only what the socket does not take waits for the I/O thread, which also
// meets a failed connection at its next poll.
void send(Call& c, const Bytes& packet) {
    if (c.fd < 0) return;
    const Bytes seg = x25::xot(packet);
    // The capture gets the segment when it is handed over, even if its bytes then wait in outbuf.
    if (A().pcap) A().pcap->segment(c.id, true, seg);
    size_t sent = 0;
    // Writing directly while older bytes wait would let this segment overtake them and break the
    // stream. During Connecting the socket cannot take data yet.
    if (c.outbuf.empty() && c.state != CallState::Connecting) {
        const ssize_t w = ::send(c.fd, seg.data(), seg.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) sent = static_cast<size_t>(w);
    }
    // Of a 100-byte segment of which the socket took 60, the last 40 go to outbuf. After an error
    // sent is still 0 and the whole segment is queued.
    if (sent == seg.size()) return;
    c.outbuf.insert(c.outbuf.end(), seg.begin() + static_cast<long>(sent), seg.end());
    wakeThread();
}

// Ends the connection and drops its unsent and unparsed bytes, but leaves the state, the clear
// cause and the received items. The caller must set the state itself.
void closeSocket(Call& c) {
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    c.outbuf.clear();
    c.inbuf.clear();
}

// Delivers what the call received to an outstanding data receive.
void deliver() {
    Adapter& a = A();
    Call& c = a.call;
    if (!a.receiveVerb.active) return;
    // One receive takes one item, in order of arrival. The clear below is reported only once the
    // queue is empty, so data that came before it is not lost.
    if (!c.received.empty()) {
        Received r = std::move(c.received.front());
        c.received.pop_front();
        complete(a.receiveVerb, X25_OK, [&](XVRB* b) {
            b->rcv_type = r.type;
            b->cause = r.cause;
            b->diagnostic = r.diagnostic;
            b->data_len = 0;
            if (r.type == X25_RCV_DATA) {
                // The shorter of message and buffer counts: a 100-byte message for a buffer_len of
                // 64 gives data_len 64. The item has left the queue by then, so the rest is not
                // offered again.
                const uint32_t room = std::min<uint32_t>(b->buffer_len, X25_BUFFER_SIZE);
                const size_t n = r.data.size() < room ? r.data.size() : room;
                if (n > 0 && b->buffer + n <= X25SEG_SIZE) std::memcpy(a.seg + b->buffer, r.data.data(), n);
                b->data_len = static_cast<uint16_t>(n);
            }
        });
        return;
    }
    // The clear is not used up: each later receive on this call gets the same answer.
    if (c.cleared)
        complete(a.receiveVerb, X25_OK, [&](XVRB* b) {
            b->rcv_type = X25_RCV_CLEAR;
            b->cause = c.cause;
            b->diagnostic = c.diagnostic;
            b->data_len = 0;
        });
}

// The call is gone: every verb that waits on it learns the clear.
void callGone(uint8_t cause, uint8_t diagnostic) {
    Adapter& a = A();
    Call& c = a.call;
    c.state = CallState::Gone;
    c.toSend.clear();
    // The first clear keeps its cause. When this runs again, or after X25CALLCLEAR has set the
    // flag, the new cause is ignored.
    if (!c.cleared) {
        c.cleared = true;
        c.cause = cause;
        c.diagnostic = diagnostic;
    }
    auto withCause = [&](XVRB* b) {
        b->cause = c.cause;
        b->diagnostic = c.diagnostic;
    };
    // A call verb or send verb that was completed before this point is inactive and keeps its
    // earlier result.
    complete(a.callVerb, X25_CLEARED, withCause);
    complete(a.sendVerb, X25_CLEARED, withCause);
    deliver();
}

// A protocol error of the peer: the call is cleared and the connection closed.
void clearForFault(uint8_t diagnostic) {
    Call& c = A().call;
    // The Clear must be sent while the socket is open, because closeSocket drops both the
    // descriptor and the output buffer. Callers return straight after this function, since the
    // call they were working on is gone.
    send(c, x25::clearRequest(c.lcn, CAUSE_PROCEDURE, diagnostic));
    // Give the Clear a chance to leave before the connection closes.
    if (c.fd >= 0 && !c.outbuf.empty()) {
        (void)!::write(c.fd, c.outbuf.data(), c.outbuf.size());
        c.outbuf.clear();
    }
    closeSocket(c);
    callGone(CAUSE_PROCEDURE, diagnostic);
}

// Sends queued packets while the window allows. It runs when data is queued and whenever a P(R)
// from the peer may have opened the window.
void pumpSend() {
    Adapter& a = A();
    Call& c = a.call;
    if (c.state != CallState::Data) return;
    // The count of unacknowledged packets is taken modulo 8, so it survives the wrap: vs 1 and
    // peerPr 7 give 2, and a window of 2 is full.
    while (!c.toSend.empty() && ((c.vs - c.peerPr) & 7) < c.window) {
        auto& [data, more] = c.toSend.front();
        // The packet also carries vr as its P(R), which acknowledges what has been received so
        // far.
        send(c, x25::dataPacket(c.lcn, c.vs, c.vr, more, data.data(), data.size()));
        c.vs = (c.vs + 1) & 7;
        c.toSend.pop_front();
    }
    // The send verb completes when its last packet has been handed on, not when the peer has
    // acknowledged it. While the window is shut the verb stays outstanding.
    if (c.toSend.empty()) complete(a.sendVerb, X25_OK);
}

// With peerPr 6 and vs 1, three packets are outstanding. A P(R) of 0 lies 2 ahead and is accepted;
// 3 lies 5 ahead and is not. Repeating the old P(R) is valid and acknowledges nothing new.
bool prValid(const Call& c, uint8_t pr) {
    // P(R) lies between the oldest unacknowledged packet and the next to send.
    return ((pr - c.peerPr) & 7) <= ((c.vs - c.peerPr) & 7);
}

// Handles one whole packet. It may close the connection or replace the call record, so the caller
// must look at c.fd again before it goes on.
void takePacket(const uint8_t* p, size_t n) {
    Adapter& a = A();
    Call& c = a.call;
    const x25::Packet pk = x25::parse(p, n);
    if (pk.kind == x25::Kind::Malformed) return clearForFault(DIAG_FORMAT);
    // An incoming call chooses its logical channel.
    if (pk.kind == x25::Kind::CallRequest && c.state == CallState::WaitLocalAccept && c.callBlock.empty())
        c.lcn = pk.lcn;
    // There is one call per connection, so a packet for another logical channel cannot belong to
    // anything else and ends the call.
    if (pk.lcn != c.lcn) return clearForFault(DIAG_UNASSIGNED_LCN);
    switch (pk.kind) {
    case x25::Kind::CallRequest: {
        if (c.state != CallState::WaitLocalAccept || !c.callBlock.empty()) return clearForFault(DIAG_INVALID_TYPE);
        Bytes blk(X25_CALL_BLOCK_SIZE, 0);
        // Writes a two-byte length and the bytes at their places in the block. Longer input is cut
        // to max, which keeps each field inside its own area.
        auto put = [&](uint32_t lenAt, uint32_t at, const void* src, size_t len, size_t max) {
            if (len > max) len = max;
            const uint16_t l = static_cast<uint16_t>(len);
            std::memcpy(&blk[lenAt], &l, 2);
            if (len > 0) std::memcpy(&blk[at], src, len);
        };
        put(X25CRB_CALLED_LEN, X25CRB_CALLED, pk.called.data(), pk.called.size(), 15);
        put(X25CRB_CALLING_LEN, X25CRB_CALLING, pk.calling.data(), pk.calling.size(), 15);
        put(X25CRB_FAC_LEN, X25CRB_FAC, pk.facilities.data(), pk.facilities.size(), X25CRB_FAC_MAX);
        put(X25CRB_CUD_LEN, X25CRB_CUD, pk.data.data(), pk.data.size(), X25CRB_CUD_MAX);
        // The size is a power of two: 4 to 12 stand for 16 to 4096 bytes. With a link size of 256,
        // a 7 lowers it to 128, while a 9 (512) changes nothing.
        if (pk.packetSize >= 4 && pk.packetSize <= 12 && (1 << pk.packetSize) < c.packetSize)
            c.packetSize = 1 << pk.packetSize;
        if (pk.window >= 1 && pk.window < c.window) c.window = pk.window;
        c.callBlock = blk;
        // Nobody waits for a call, so it is refused at once and the record returns to None, free
        // for the next connection.
        if (!a.callReceiveVerb.active) {
            send(c, x25::clearRequest(c.lcn, CAUSE_BUSY, DIAG_NONE));
            closeSocket(c);
            // The fresh record has fd -1, which makes takeInput stop instead of reading on in a
            // buffer that is gone.
            c = Call();
            return;
        }
        // The Call's fields must be in the segment before complete sets the event. The call stays
        // in WaitLocalAccept until the engine accepts or clears it.
        std::memcpy(a.seg + X25SEG_CALL_RECEIVE, blk.data(), blk.size());
        complete(a.callReceiveVerb, X25_OK, [&](XVRB* b) { b->conn_id = c.id; });
        return;
    }
    case x25::Kind::CallAccepted:
        if (c.state != CallState::WaitAccepted) return clearForFault(DIAG_INVALID_TYPE);
        // The answer may lower the size and window further. This must happen before the state
        // becomes Data, as packets are cut and counted by these values.
        if (pk.packetSize >= 4 && pk.packetSize <= 12 && (1 << pk.packetSize) < c.packetSize)
            c.packetSize = 1 << pk.packetSize;
        if (pk.window >= 1 && pk.window < c.window) c.window = pk.window;
        c.state = CallState::Data;
        complete(a.callVerb, X25_OK, [&](XVRB* b) { b->conn_id = c.id; });
        return;
    case x25::Kind::ClearRequest:
        send(c, x25::simple(c.lcn, x25::PT_CLEAR_CONFIRM));
        // What the socket did not take gets one more try, because closeSocket throws the buffer
        // away.
        if (!c.outbuf.empty()) (void)!::write(c.fd, c.outbuf.data(), c.outbuf.size());
        closeSocket(c);
        callGone(pk.cause, pk.diagnostic);
        return;
    case x25::Kind::ClearConfirm:
        closeSocket(c);
        callGone(CAUSE_DTE, DIAG_NONE);
        return;
    default: break;
    }
    // The packet kinds below have a meaning in data transfer only; the ones that set up or end a
    // call were handled above.
    if (c.state != CallState::Data) return clearForFault(DIAG_INVALID_TYPE);
    switch (pk.kind) {
    case x25::Kind::Data: {
        // The checks come before any counter changes. P(S) must be exactly the next number
        // expected, so a lost, repeated or reordered packet clears the call.
        if (pk.ps != c.vr) return clearForFault(DIAG_INVALID_PS);
        if (!prValid(c, pk.pr)) return clearForFault(DIAG_INVALID_PR);
        if (pk.data.size() > static_cast<size_t>(c.packetSize)) return clearForFault(DIAG_TOO_LONG);
        // The M bit is allowed on full packets only: with a size of 128, a 100-byte packet that
        // announces more is a format fault.
        if (pk.more && pk.data.size() != static_cast<size_t>(c.packetSize)) return clearForFault(DIAG_FORMAT);
        c.peerPr = pk.pr;
        c.vr = (c.vr + 1) & 7;
        c.assembling.insert(c.assembling.end(), pk.data.begin(), pk.data.end());
        // Bounds a message spread over many packets by what one receive buffer can hold.
        if (c.assembling.size() > X25_BUFFER_SIZE) return clearForFault(DIAG_TOO_LONG);
        if (c.received.size() >= kMaxReceived) return clearForFault(DIAG_NONE);
        // Each packet is acknowledged on arrival, not when the engine takes it, so the window does
        // not slow the peer down for a slow engine. The limit of kMaxReceived items does that job
        // by clearing the call.
        send(c, x25::receiveReady(c.lcn, c.vr));
        if (!pk.more) {
            c.received.push_back({X25_RCV_DATA, 0, 0, std::move(c.assembling)});
            c.assembling.clear();
            deliver();
        }
        // The P(R) in this packet may have acknowledged packets of ours and made room in the
        // window.
        pumpSend();
        return;
    }
    case x25::Kind::RR:
    case x25::Kind::RNR:
        if (!prValid(c, pk.pr)) return clearForFault(DIAG_INVALID_PR);
        c.peerPr = pk.pr;
        pumpSend();
        return;
    case x25::Kind::ResetRequest:
        if (c.received.size() >= kMaxReceived) return clearForFault(DIAG_NONE);
        // A reset starts both directions at zero again and drops a half-assembled message.
        // Complete messages stay in the queue ahead of the reset. The confirmation is not sent
        // here but by X25RESETCONFIRM.
        c.vs = c.vr = c.peerPr = 0;
        c.assembling.clear();
        c.received.push_back({X25_RCV_REMOTE_RESET, pk.cause, pk.diagnostic, {}});
        deliver();
        return;
    case x25::Kind::ResetConfirm:
    case x25::Kind::InterruptConfirm: return;
    case x25::Kind::Interrupt:
        if (c.received.size() >= kMaxReceived) return clearForFault(DIAG_NONE);
        // The confirmation goes out at once, without waiting for the engine, and the item tells it
        // of the interrupt without any data.
        send(c, x25::simple(c.lcn, x25::PT_INTERRUPT_CONFIRM));
        c.received.push_back({X25_RCV_INTERRUPT, 0, 0, {}});
        deliver();
        return;
    default: return clearForFault(DIAG_INVALID_TYPE);
    }
}

// Takes the whole XOT segments out of the call's input.
void takeInput() {
    Call& c = A().call;
    size_t at = 0;
    // The header is two bytes of version and two of length, high byte first: 00 00 00 05 announces
    // 5 packet bytes, 9 with the header. The test of fd comes first because takePacket may have
    // closed the connection in the previous round.
    while (c.fd >= 0 && c.inbuf.size() - at >= 4) {
        const uint8_t* h = c.inbuf.data() + at;
        const size_t version = static_cast<size_t>(h[0] << 8 | h[1]);
        const size_t len = static_cast<size_t>(h[2] << 8 | h[3]);
        // An X.25 packet has at least 3 bytes. The upper limit keeps inbuf from growing while a
        // huge announced length is awaited. After a bad header the next segment cannot be found,
        // so the call ends.
        if (version != 0 || len < 3 || len > x25::kMaxPacket) {
            clearForFault(DIAG_FORMAT);
            return;
        }
        // The segment is incomplete; its bytes stay in inbuf until more arrive.
        if (c.inbuf.size() - at < 4 + len) break;
        if (A().pcap) A().pcap->segment(c.id, false, Bytes(h, h + 4 + len));
        at += 4 + len;
        takePacket(h + 4, len);
    }
    // The bytes used are removed once, after the loop. After a close the buffer is already empty
    // and this offset would lie beyond its end.
    if (c.fd >= 0) c.inbuf.erase(c.inbuf.begin(), c.inbuf.begin() + static_cast<long>(at));
}

// ---- the I/O thread ------------------------------------------------------

// What one poll of the I/O thread found, under the adapter's lock.
void serve(pollfd* fds, int n) {
    Adapter& a = A();
    if (fds[0].revents & POLLIN) {
        char buf[64];
        // The pipe is emptied completely, or the next poll would return at once. Its read end does
        // not block, so the loop ends when nothing is left.
        while (::read(a.wake[0], buf, sizeof buf) > 0) {
        }
    }
    Call& c = a.call;
    for (int i = 1; i < n; ++i) {
        if (fds[i].fd == a.listenFd && (fds[i].revents & POLLIN)) {
            const int fd = ::accept4(a.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) continue;
            // A call that is Gone gives way to the new connection, together with its remaining
            // items and its clear cause.
            if (c.state != CallState::None && c.state != CallState::Gone) {
                ::close(fd);  // one call at a time
                continue;
            }
            c = Call();
            c.fd = fd;
            c.id = a.nextCallId++;
            c.state = CallState::WaitLocalAccept;
            c.packetSize = a.link.packetSize;
            c.window = a.link.window;
            continue;
        }
        // The lock was free during the poll, so a verb may have closed or replaced the socket
        // since. Results for a descriptor the call no longer has are skipped.
        if (fds[i].fd != c.fd || c.fd < 0) continue;
        if (c.state == CallState::Connecting) {
            if (!(fds[i].revents & (POLLOUT | POLLERR | POLLHUP))) continue;
            int err = 0;
            socklen_t len = sizeof err;
            // A socket becomes ready both when a connect succeeds and when it fails; SO_ERROR
            // tells the two apart.
            getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                closeSocket(c);
                c.state = CallState::None;
                complete(a.callVerb, X25_CALL_FAILED);
                continue;
            }
            // The state has to change before the send, which would otherwise only queue the Call
            // Request as it does while connecting.
            c.state = CallState::WaitAccepted;
            send(c, c.pendingCall);
        }
        if (fds[i].revents & POLLOUT && !c.outbuf.empty()) {
            const ssize_t w = ::send(c.fd, c.outbuf.data(), c.outbuf.size(), MSG_NOSIGNAL);
            if (w > 0) c.outbuf.erase(c.outbuf.begin(), c.outbuf.begin() + w);
        }
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t buf[8192];
            const ssize_t r = ::recv(c.fd, buf, sizeof buf, 0);
            if (r > 0) {
                c.inbuf.insert(c.inbuf.end(), buf, buf + r);
                takeInput();
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                const bool closing = c.state == CallState::Clearing;
                closeSocket(c);
                // The call verb is completed before callGone, which would report X25_CLEARED; a
                // call that was never accepted counts as failed.
                if (c.state == CallState::Connecting || c.state == CallState::WaitAccepted) {
                    c.state = CallState::None;
                    complete(a.callVerb, X25_CALL_FAILED);
                }
                callGone(closing ? CAUSE_DTE : CAUSE_OUT_OF_ORDER, DIAG_NONE);
            }
        }
    }
    // The poll returns after at most 200 ms, so these limits are checked even when no traffic
    // comes.
    if (c.fd >= 0 && (c.state == CallState::Connecting || c.state == CallState::Clearing) &&
        Clock::now() > c.deadline) {
        const bool connecting = c.state == CallState::Connecting;
        closeSocket(c);
        if (connecting) {
            c.state = CallState::None;
            complete(a.callVerb, X25_CALL_FAILED);
        } else {
            // The peer did not confirm the engine's clear in time; the call ends as if it had.
            callGone(CAUSE_DTE, DIAG_NONE);
        }
    }
}

// The descriptors are gathered under the lock, the poll runs without it so that verbs can go on,
// and the results are served under it again.
void ioLoop() {
    Adapter& a = A();
    while (true) {
        pollfd fds[3];
        int n = 0;
        {
            std::lock_guard<std::mutex> lock(a.mu);
            // The wake pipe must stay first: serve takes entry 0 for it and searches the others by
            // descriptor.
            fds[n++] = {a.wake[0], POLLIN, 0};
            if (a.listenFd >= 0) fds[n++] = {a.listenFd, POLLIN, 0};
            if (a.call.fd >= 0) {
                short ev = POLLIN;
                // POLLOUT is asked for only when there is something to wait for. An idle socket is
                // nearly always writable and would keep the loop spinning.
                if (a.call.state == CallState::Connecting || !a.call.outbuf.empty()) ev |= POLLOUT;
                fds[n++] = {a.call.fd, ev, 0};
            }
        }
        ::poll(fds, static_cast<nfds_t>(n), 200);
        std::unique_lock<std::mutex> lock(a.mu);
        serve(fds, n);
        unlockAndWake(lock);
    }
}

void startThread() {
    Adapter& a = A();
    if (a.threadStarted) return;
    // The pipe must exist before the thread, which polls it from its first round. If it cannot be
    // made, threadStarted stays false and the next X25APPINIT tries again.
    if (pipe2(a.wake, O_NONBLOCK | O_CLOEXEC) != 0) return;
    std::thread(ioLoop).detach();
    a.threadStarted = true;
}

// ---- verbs -----------------------------------------------------------------

std::string linkName(const XVRB* b) {
    // A name of the full 8 characters has no terminating zero, so the length is limited here.
    const size_t n = strnlen(b->link_name, 8);
    return std::string(b->link_name, n);
}

void readSettings() {
    Adapter& a = A();
    // The defaults come back first, so that a test mode left out of the setting at the next
    // X25APPINIT does not linger.
    a.silentVerb = -1;
    a.refusedVerb = -1;
    a.listenFlag = 0;
    a.linkRefuse = false;
    if (const char* t = std::getenv("QRX_X25_TEST")) {
        std::string s = t;
        if (const size_t at = s.find("silent="); at != std::string::npos) a.silentVerb = std::atoi(s.c_str() + at + 7);
        // The equals sign is part of the key, so the word linkrefuse by itself is not taken for
        // this mode. The 7 skips the key's own characters.
        if (const size_t at = s.find("refuse="); at != std::string::npos) a.refusedVerb = std::atoi(s.c_str() + at + 7);
        if (const size_t at = s.find("listenflag="); at != std::string::npos)
            a.listenFlag = std::atoi(s.c_str() + at + 11);
        a.linkRefuse = s.find("linkrefuse") != std::string::npos;
    }
    const char* p = std::getenv("QRX_X25_PCAP");
    // The capture is opened once and kept over later X25APPINIT calls, even if the setting then
    // names another file.
    if (p && *p && !a.pcap) a.pcap = std::make_unique<x25::PcapWriter>(p);
}

void endCall() {
    Adapter& a = A();
    Call& c = a.call;
    if (c.fd >= 0 && c.state != CallState::Gone) {
        // The Clear is sent without waiting for its confirmation. Nothing is sent for a call that
        // is Gone, as its end is already known to both sides.
        send(c, x25::clearRequest(c.lcn, CAUSE_DTE, DIAG_NONE));
        if (!c.outbuf.empty()) (void)!::write(c.fd, c.outbuf.data(), c.outbuf.size());
    }
    closeSocket(c);
    c = Call();
}

void reset() {
    Adapter& a = A();
    endCall();
    if (a.listenFd >= 0) ::close(a.listenFd);
    a.listenFd = -1;
    a.listening = false;
    // endCall completes no verbs, so the outstanding ones are ended here. Their blocks lie in the
    // segment, which therefore must still be mapped.
    for (Pending* p : {&a.callVerb, &a.sendVerb, &a.receiveVerb, &a.callReceiveVerb})
        complete(*p, X25_NOT_INITIALISED);
    for (Pending& p : a.statusWaits) {
        p.active = true;
        complete(p, X25_NOT_INITIALISED);
    }
    a.statusWaits.clear();
    a.linkStatus = X25_LS_DISCONNECTED;
    a.direction = 0;
}

uint16_t appInit(XVRB* b) {
    Adapter& a = A();
    readSettings();
    // The block of X25APPINIT must lie at the very start of the engine's mapping, since its
    // address is taken as the base of all later offsets.
    a.engineBase = reinterpret_cast<uint8_t*>(b);
    if (b->buffer + X25_INIT_BLOCK_SIZE > X25SEG_SIZE) return X25_BAD_PARAMETER;
    const uint8_t* init = a.engineBase + b->buffer;
    // One byte more than is copied, so the name ends in a zero even if all 256 bytes are used.
    char name[257] = {};
    std::memcpy(name, init, 256);
    int32_t size = 0;
    std::memcpy(&size, init + 256, 4);
    if (size != static_cast<int32_t>(X25SEG_SIZE) || name[0] == 0) return X25_BAD_PARAMETER;
    // A second X25APPINIT ends the previous session first. This must come before freeMem, because
    // reset writes into blocks of the old segment.
    if (a.initialised) reset();
    if (a.seg) a.shm.freeMem();
    a.seg = static_cast<uint8_t*>(a.shm.open(name));
    a.initialised = false;
    // The size in the block is only the engine's claim; the real size of the mapping is checked
    // too before offsets up to X25SEG_SIZE are used.
    if (!a.seg || a.shm.getSize() < static_cast<long>(X25SEG_SIZE)) {
        if (a.seg) a.shm.freeMem();
        a.seg = nullptr;
        return X25_BAD_PARAMETER;
    }
    startThread();
    const uint32_t ev = newEvent();
    if (ev == 0) return X25_NO_EVENT;
    b->event = ev;
    // An unset setting or an unreadable table leaves the text empty, and the verb then completes
    // with this code. The function still returns X25_OK: the verb was accepted, and its outcome
    // stands in the block.
    uint16_t rc = X25_NO_SUCH_LINK;
    std::string text;
    if (const char* path = std::getenv("QRX_X25_LINKS")) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    for (const x25::Link& l : x25::parseLinks(text))
        if (l.name == linkName(b)) {
            // The search goes on after a match, so of several entries with the same name the last
            // one counts.
            a.link = l;
            rc = X25_OK;
        }
    a.initialised = rc == X25_OK;
    a.linkStatus = X25_LS_DISCONNECTED;
    a.direction = 0;
    fillStatus();
    b->rc = rc;
    // A silenced verb has its result written, but its event is not set and the engine keeps
    // waiting.
    if (a.silentVerb != X25APPINIT) signalEvent(ev);
    return X25_OK;
}

// The call request block as the Call Request packet: the 0x42 and 0x43
// facilities first (XOT asks for both in every Call), then the engine's own
// facilities, whose access point digits the link table supplies.
Bytes callPacket(const uint8_t* crb, uint16_t lcn) {
    Adapter& a = A();
    auto field = [&](uint32_t lenAt, uint32_t at, size_t max) {
        uint16_t l = 0;
        std::memcpy(&l, crb + lenAt, 2);
        // The length comes from shared memory, so it is cut to the field's size before it is used.
        if (l > max) l = static_cast<uint16_t>(max);
        return std::string(reinterpret_cast<const char*>(crb + at), l);
    };
    const std::string called = field(X25CRB_CALLED_LEN, X25CRB_CALLED, 15);
    uint16_t callingLen = 0;
    std::memcpy(&callingLen, crb + X25CRB_CALLING_LEN, 2);
    if (callingLen > 15) callingLen = 15;
    const std::string calling(reinterpret_cast<const char*>(crb + X25CRB_CALLING), callingLen);
    // Six bytes fewer than the field holds, which leaves room for the two facilities put in front.
    const std::string fac = field(X25CRB_FAC_LEN, X25CRB_FAC, X25CRB_FAC_MAX - 6);
    const std::string cud = field(X25CRB_CUD_LEN, X25CRB_CUD, X25CRB_CUD_MAX);
    const uint8_t code = x25::sizeCode(a.link.packetSize);
    const uint8_t w = static_cast<uint8_t>(a.link.window);
    Bytes facilities;
    facilities.reserve(6 + fac.size());
    // Each facility is its code followed by one value per direction, and both directions get the
    // link's value.
    for (uint8_t v : {static_cast<uint8_t>(0x42), code, code, static_cast<uint8_t>(0x43), w, w}) facilities.push_back(v);
    for (char ch : fac) facilities.push_back(static_cast<uint8_t>(ch));
    // The access point: the twelve digits of the called address extension,
    // whose first six also begin the calling address extension.
    const std::string& ap = a.link.accessPoint;
    // Packs two digits into one byte: '1' and '2' give 0x12. The access point must have all twelve
    // digits, as the last call reads positions 10 and 11.
    auto bcd = [&](size_t i) { return static_cast<uint8_t>((ap[i] - '0') << 4 | (ap[i + 1] - '0')); };
    // Facilities are walked by their lengths (the code's top two bits give
    // one, two or three parameter bytes, or a length byte), so that a code
    // among another facility's parameters is left as it is.
    for (size_t i = 6; i + 1 < facilities.size();) {
        const uint8_t code = facilities[i];
        const uint8_t param = facilities[i + 1];
        // The size test ensures that the three bytes written, i + 3 to i + 5, lie inside the
        // facilities; the 0xC9 case below needs six bytes and tests for 9.
        if (code == 0xCB && param == 0x11 && i + 6 <= facilities.size())
            for (size_t k = 0; k < 3; ++k) facilities[i + 3 + k] = bcd(2 * k);
        if (code == 0xC9 && param == 0x07 && i + 9 <= facilities.size())
            for (size_t k = 0; k < 6; ++k) facilities[i + 3 + k] = bcd(2 * k);
        // 0x42 has class 1 and takes 3 bytes in all. 0xC9 has class 3, so its next byte is a
        // length: with 0x07 the step is 2 + 7 = 9.
        const size_t cls = code >> 6;
        i += cls < 3 ? 2 + cls : 2 + static_cast<size_t>(param);
    }
    return x25::callRequest(lcn, called, calling, facilities, Bytes(cud.begin(), cud.end()));
}

uint16_t placeCall(XVRB* b, uint32_t off) {
    Adapter& a = A();
    Call& c = a.call;
    // A call that is Gone may be replaced; any other has to end first.
    if (c.state != CallState::None && c.state != CallState::Gone) return X25_BUSY;
    c = Call();
    c.id = a.nextCallId++;
    c.packetSize = a.link.packetSize;
    c.window = a.link.window;
    c.pendingCall = callPacket(a.seg + X25SEG_CALL_REQUEST, c.lcn);
    // Registered before the connect, so that an immediate failure can be reported through the
    // block like a later one.
    a.callVerb = {true, off, b->event};
    sockaddr_storage ss{};
    socklen_t len = 0;
    int family = AF_INET;
    // A colon occurs only in an IPv6 address, so it decides the address family.
    if (a.link.host.find(':') != std::string::npos) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(static_cast<uint16_t>(a.link.port));
        inet_pton(AF_INET6, a.link.host.c_str(), &s6->sin6_addr);
        len = sizeof *s6;
        family = AF_INET6;
    } else {
        auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
        s4->sin_family = AF_INET;
        s4->sin_port = htons(static_cast<uint16_t>(a.link.port));
        inet_pton(AF_INET, a.link.host.c_str(), &s4->sin_addr);
        len = sizeof *s4;
    }
    c.fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Without this, small packets such as acknowledgements could be held back to be joined with
    // later ones.
    if (c.fd >= 0) setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Port 0 means the link has no outgoing side. EINPROGRESS is the normal answer of a
    // non-blocking connect; other errors complete the verb as failed, while the return value still
    // says it was accepted.
    if (c.fd < 0 || a.link.port == 0 ||
        (::connect(c.fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 && errno != EINPROGRESS)) {
        closeSocket(c);
        c.state = CallState::None;
        complete(a.callVerb, X25_CALL_FAILED);
        return X25_OK;
    }
    c.state = CallState::Connecting;
    c.deadline = Clock::now() + std::chrono::seconds(5);
    // The I/O thread is polling without this socket; the wake makes it gather the descriptors anew
    // instead of waiting out its 200 ms.
    wakeThread();
    return X25_OK;
}

bool openListener() {
    Adapter& a = A();
    if (a.listenFd >= 0) return true;
    // A link without a listening port takes no calls, and that counts as success.
    if (a.link.listenPort == 0) return true;
    const bool v6 = a.link.host.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int one = 1;
    // Lets the port be bound again soon after a disconnect, while old connections still linger in
    // the system.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len;
    if (v6) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(static_cast<uint16_t>(a.link.listenPort));
        // The link's host chooses the address family only; the listener is bound to loopback
        // whatever the host says.
        s6->sin6_addr = in6addr_loopback;
        len = sizeof *s6;
    } else {
        auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
        s4->sin_family = AF_INET;
        s4->sin_port = htons(static_cast<uint16_t>(a.link.listenPort));
        s4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *s4;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return false;
    }
    // Stored only after bind and listen have succeeded, so a failed attempt can be repeated by the
    // next link connect.
    a.listenFd = fd;
    wakeThread();
    return true;
}

uint16_t verb(XVRB* b) {
    Adapter& a = A();
    // Comes before the checks below, which need the base and the mapping that this verb sets up.
    if (b->verb == X25APPINIT) return appInit(b);
    if (!a.initialised || !a.seg) return X25_NOT_INITIALISED;
    // The block's offset in the engine's mapping is its offset in the adapter's too. For a block
    // at the base plus 0x200, off is 0x200.
    const auto off64 = reinterpret_cast<uint8_t*>(b) - a.engineBase;
    if (off64 < 0 || off64 + sizeof(XVRB) > X25SEG_SIZE) return X25_BAD_PARAMETER;
    const uint32_t off = static_cast<uint32_t>(off64);
    // From here on the block is reached through the adapter's own mapping; it is the same memory
    // at another address.
    b = blockAt(off);
    if (a.refusedVerb == b->verb) return X25_BAD_PARAMETER;
    Call& c = a.call;
    const bool silent = a.silentVerb == b->verb;
    // Called after the checks that refuse a verb, so that a refused verb neither ends an older one
    // on the block nor uses up an event.
    auto takeEvent = [&]() -> bool {
        dropPendingOn(off);
        b->event = newEvent();
        return b->event != 0;
    };
    // For verbs that finish at once. The outcome goes into the block, even an error, while the
    // return value says only that the verb was accepted.
    auto done = [&](uint16_t rc) {
        b->rc = rc;
        if (!silent) signalEvent(b->event);
        return X25_OK;
    };
    // A call that is Gone still counts, so that the engine learns its clear cause instead of being
    // told there is no connection.
    auto connected = [&]() { return c.id != 0 && b->conn_id == c.id && c.state != CallState::None; };
    switch (b->verb) {
    case X25APPTERM:
        if (!takeEvent()) return X25_NO_EVENT;
        reset();
        a.initialised = false;
        // The block lies in the segment, so its result must be written before the segment is
        // unmapped.
        done(X25_OK);
        a.shm.freeMem();
        a.seg = nullptr;
        return X25_OK;
    case X25LISTEN:
    case X25DEAFEN:
        if (!takeEvent()) return X25_NO_EVENT;
        a.listening = b->verb == X25LISTEN;
        if (b->verb == X25LISTEN && b->buffer + X25_LISTEN_DATA_SIZE <= X25SEG_SIZE)
            a.seg[b->buffer + 10] = static_cast<uint8_t>(a.listenFlag);
        return done(X25_OK);
    case X25SEMCLEAR: {
        if (!takeEvent()) return X25_NO_EVENT;
        const bool named = b->link_name[0] != 0;
        for (Pending& p : a.statusWaits) {
            p.active = true;
            complete(p, X25_CANCELLED);
        }
        a.statusWaits.clear();
        // With a link name given, only the status waits are cancelled; without one, both kinds of
        // receive end as well.
        if (!named) {
            complete(a.receiveVerb, X25_CANCELLED);
            complete(a.callReceiveVerb, X25_CANCELLED);
        }
        return done(X25_OK);
    }
    case X25CALL:
        if (!takeEvent()) return X25_NO_EVENT;
        // The event has been handed out, but nothing is registered that could ever set it.
        if (silent) return X25_OK;
        return placeCall(b, off);
    case X25CALLRECEIVE:
        if (a.callReceiveVerb.active) return X25_BUSY;
        if (!takeEvent()) return X25_NO_EVENT;
        if (silent) return X25_OK;
        a.callReceiveVerb = {true, off, b->event};
        // The Call is already here and not yet accepted, so it is reported at once rather than
        // waited for.
        if (c.state == CallState::WaitLocalAccept && !c.callBlock.empty()) {
            std::memcpy(a.seg + X25SEG_CALL_RECEIVE, c.callBlock.data(), c.callBlock.size());
            complete(a.callReceiveVerb, X25_OK, [&](XVRB* x) { x->conn_id = c.id; });
        }
        return X25_OK;
    case X25CALLACCEPT:
        if (!connected()) return X25_NO_CONNECTION;
        if (!takeEvent()) return X25_NO_EVENT;
        // The peer may have cleared the call after it was reported; the engine then gets that
        // cause instead of a connection.
        if (c.cleared) {
            b->cause = c.cause;
            b->diagnostic = c.diagnostic;
            return done(X25_CLEARED);
        }
        if (c.state != CallState::WaitLocalAccept) return done(X25_BAD_PARAMETER);
        c.state = CallState::Data;
        send(c, x25::callAccepted(c.lcn, x25::sizeCode(c.packetSize), static_cast<uint8_t>(c.window)));
        return done(X25_OK);
    case X25CALLCLEAR:
        if (!connected()) return X25_NO_CONNECTION;
        if (!takeEvent()) return X25_NO_EVENT;
        if (c.fd >= 0 && !c.cleared) {
            send(c, x25::clearRequest(c.lcn, b->cause, b->diagnostic));
            // The verb is done at once, but the socket stays open for up to 2 seconds so that the
            // Clear Confirm can arrive.
            c.state = CallState::Clearing;
            c.deadline = Clock::now() + std::chrono::seconds(2);
        }
        // Set now, so that later sends and receives on this call report the clear without waiting
        // for the peer. Packets not yet sent are dropped.
        c.cleared = true;
        c.toSend.clear();
        return done(X25_OK);
    case X25DATASEND: {
        if (!connected()) return X25_NO_CONNECTION;
        // Checked before the copy, so that the bytes read lie wholly inside the segment.
        if (b->data_len > X25_BUFFER_SIZE || b->data_len > b->buffer_len || b->buffer + b->data_len > X25SEG_SIZE)
            return X25_BAD_PARAMETER;
        if (a.sendVerb.active) return X25_BUSY;
        if (!takeEvent()) return X25_NO_EVENT;
        if (silent) return X25_OK;
        a.sendVerb = {true, off, b->event};
        if (c.cleared) {
            // This completes the send verb with the clear's cause and also ends an outstanding
            // data receive.
            callGone(c.cause, c.diagnostic);
            complete(a.sendVerb, X25_CLEARED, [&](XVRB* x) {
                x->cause = c.cause;
                x->diagnostic = c.diagnostic;
            });
            return X25_OK;
        }
        const uint8_t* data = a.seg + b->buffer;
        size_t left = b->data_len;
        // The body runs at least once, so an empty message still goes out as one empty packet.
        // With a size of 128, 300 bytes become 128 and 128 with the M bit and 44 without.
        do {
            const size_t n = left < static_cast<size_t>(c.packetSize) ? left : static_cast<size_t>(c.packetSize);
            left -= n;
            c.toSend.emplace_back(Bytes(data, data + n), left > 0);
            data += n;
        } while (left > 0);
        // Sends what the window allows now; the I/O thread sends the rest as acknowledgements
        // arrive and completes the verb then.
        pumpSend();
        return X25_OK;
    }
    case X25DATARECEIVE:
        if (!connected()) return X25_NO_CONNECTION;
        if (a.receiveVerb.active) return X25_BUSY;
        if (!takeEvent()) return X25_NO_EVENT;
        if (silent) return X25_OK;
        a.receiveVerb = {true, off, b->event};
        deliver();
        return X25_OK;
    case X25LINKSTATUS:
        if (b->buffer + X25_LINK_STATUS_SIZE > X25SEG_SIZE) return X25_BAD_PARAMETER;
        if (!takeEvent()) return X25_NO_EVENT;
        fillStatus();
        // Option 1 waits for the next change of the status; otherwise the current status, just
        // written to the area, is the answer.
        if (b->option == 1) {
            a.statusWaits.push_back({true, off, b->event});
            return X25_OK;
        }
        return done(X25_OK);
    case X25RESETCONFIRM:
        if (!connected()) return X25_NO_CONNECTION;
        if (!takeEvent()) return X25_NO_EVENT;
        send(c, x25::simple(c.lcn, x25::PT_RESET_CONFIRM));
        return done(X25_OK);
    case X25LINKCONNECT:
        if (a.linkRefuse) return X25_LINK_REFUSED;
        if (!takeEvent()) return X25_NO_EVENT;
        // Option 1 is the outgoing side: no connection is made yet, as each call opens its own.
        // The other side needs the listener to be open first.
        if (b->option == 1) {
            setLinkStatus(a.link.port != 0 ? X25_LS_CONNECTED : X25_LS_ERROR_LEVEL_1, 1);
        } else {
            setLinkStatus(openListener() ? X25_LS_CONNECTED : X25_LS_ERROR_LEVEL_1, 0);
        }
        return done(X25_OK);
    case X25LINKDISCONNECT:
        if (!takeEvent()) return X25_NO_EVENT;
        // The Clear goes out and the listener closes before the new status is announced to those
        // who wait for it.
        endCall();
        if (a.listenFd >= 0) ::close(a.listenFd);
        a.listenFd = -1;
        setLinkStatus(X25_LS_DISCONNECTED, 0);
        return done(X25_OK);
    default: return X25_BAD_PARAMETER;
    }
}

}  // namespace

extern "C" uint16_t X25(XVRB* block) {
    if (!block) return X25_BAD_PARAMETER;
    std::unique_lock<std::mutex> lock(A().mu);
    // The block is written under the lock, and the threads waiting on events set meanwhile are
    // woken only after it is released.
    const uint16_t rc = verb(block);
    unlockAndWake(lock);
    return rc;
}

extern "C" kobj::Waitable* X25Event(uint32_t handle) {
    std::lock_guard<std::mutex> lock(A().mu);
    EventSlot* s = slotOf(handle);
    // The pointer stays valid after the lock is released, because slots are not freed; closing the
    // handle later does not take the object away.
    return s ? &s->event : nullptr;
}

extern "C" int X25CloseEvent(uint32_t handle) {
    std::lock_guard<std::mutex> lock(A().mu);
    EventSlot* s = slotOf(handle);
    if (!s) return X25_BAD_PARAMETER;
    // An outstanding verb that holds this handle is not cancelled: it still writes its block, but
    // its signal finds no matching slot.
    s->open = false;
    ++s->generation;
    // After 65535 the 16-bit count wraps to 0 and is moved on to 1, so that a handle with an empty
    // upper half matches no slot.
    if (s->generation == 0) s->generation = 1;
    return 0;
}
