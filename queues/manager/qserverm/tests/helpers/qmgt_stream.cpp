// One worker of a message stream through a running instance, for the stream
// test of queue management and the soak run (scripts/soak.sh):
//   qmgt_stream produce REQ LENGTH RECORDS   new messages into SWIN, by PUT and
//                                            by ROUTE (the sample rule sends
//                                            them on to USERIN)
//   qmgt_stream route REQ LENGTH RECORDS     takes messages of SWIN and routes
//                                            them (to USERIN)
//   qmgt_stream consume REQ LENGTH RECORDS   takes messages of USERIN and
//                                            deletes them
// LENGTH is a number of milliseconds, or a count: "<n>m". With a count a
// producer puts n messages and ends; a router or consumer works until a line
// (or the end) comes on its standard input, then takes until its queue is
// empty, so that a run is as long as its messages need, not a time.
// With LENGTH 0 the worker lasts until it is killed and outlives restarts of
// the system: it is signed on only while it attaches (a forced stop ends
// signed-on processes), and after a request that failed it detaches and
// attaches again until the system is back.
// Every message carries key 1 "STREAM" and a reference of its own in key 2
// ("<requester>-<pid>-<number>"). The worker appends one line to RECORDS for
// each request that succeeded, as soon as its reply came:
//   A <ref> <mrn> <queue>   a put or new route acknowledged
//   G <ref> <mrn>           a message taken (in use by this requester)
//   R <ref>                 a held message routed on
//   D <ref>                 a held message deleted
// one line before each route or delete of a held message is sent:
//   r <ref> / d <ref>
// S when an attach succeeded, and F <request> <rc> <reason> <sql> for a
// failure. Every line ends with the worker's pid and the time of the line
// (CLOCK_MONOTONIC, microseconds), so that records of workers that followed
// one another can be put in order. At the end it detaches and prints
// "done <acknowledged>" on its standard output; it exits with 0 unless it
// could not sign on or attach.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "daemnapi/daemnapi.h"
#include "qmanager/qmanager.h"

namespace {

constexpr char kKey1[] = "STREAM";
// An MT103 as the network delivers it; the sample rule routes it from SWIN to USERIN.
constexpr char kText[] = "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\r\n:20:REF1\r\n"
                         ":32A:261217EUR500,00\r\n-}";

template <size_t N>
void setText(char (&field)[N], const std::string& value) {
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), std::min(value.size(), N - 1));
}

template <size_t N>
std::string text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

class Worker {
public:
    Worker(const char* requester, const char* records, bool lasting)
        : buf_(std::make_unique<QMGTBUF>()), lasting_(lasting) {
        qmgt_init_ca(ca_, requester);
        out_ = std::fopen(records, "a");
    }
    ~Worker() {
        if (out_) std::fclose(out_);
    }
    bool start() {
        if (!out_ || QRXDOpen() != 0) return false;
        if (!lasting_) return QRXDSignon("qmgtclnt") == 0 && attach();
        attachAgain();
        return true;
    }
    void end() {
        qmgt_detach(QMGT_NULL, &ca_);
        if (!lasting_) QRXDSignoff();
    }

    // After a failed request of a lasting worker: the session is given up and
    // a new one attached once the system is back. The worker is a client
    // that retries, nothing hands it work, so it tries again every 100 ms.
    void recover() {
        if (!lasting_ || !failed_) return;
        qmgt_detach(QMGT_NULL, &ca_);
        attachAgain();
    }

    // A new message into SWIN: by PUT, or by ROUTE with route.
    void produce(long number, bool route) {
        fresh(route ? QMGT_ROUTE : QMGT_PUT);
        const std::string ref = text(ca_.requester) + "-" + std::to_string(getpid()) + "-" + std::to_string(number);
        if (route) setText(buf_->queue, "SWIN");
        else setText(buf_->queues, "SWIN");
        setText(buf_->key1, kKey1);
        setText(buf_->key2, ref);
        setText(buf_->tid, "MT103");
        buf_->length = sizeof kText - 1;
        std::memcpy(buf_->text, kText, sizeof kText - 1);
        if (send(route ? "ROUTE" : "PUT"))
            note("A " + ref + " " + text(buf_->mrn) + " " + (route ? text(buf_->queues) : text(buf_->queue)));
    }

    // Takes the oldest free message of queue: true when one is held.
    bool take(const char* queue) {
        fresh(QMGT_GET);
        buf_->key_kind = QMGT_KEY1Q;
        setText(buf_->key1, kKey1);
        setText(buf_->queues, queue);
        const int32_t rc = qmgt(buf_.get());
        if (rc == QMGT_RC_WARNING) return false;  // empty, or the rest held by others
        if (!answered("GET", rc)) return false;
        note("G " + text(buf_->key2) + " " + text(buf_->mrn));
        return true;
    }

    // The held message (the reply of take) routed on, or deleted.
    void pass(bool route) {
        const std::string ref = text(buf_->key2);
        buf_->request = route ? QMGT_ROUTE : QMGT_DELETE;
        note((route ? "r " : "d ") + ref);
        if (send(route ? "ROUTE" : "DELETE")) note((route ? "R " : "D ") + ref);
    }

    long acknowledged() const { return acknowledged_; }

private:
    bool attach() {
        failed_ = false;
        if (qmgt_attach(&ca_) != 0) return false;
        note("S");
        return true;
    }
    // The names of an attach are given to signed-on processes only.
    void attachAgain() {
        for (;;) {
            if (QRXDSignon("qmgtclnt") == 0) {
                const bool attached = attach();
                if (!attached) qmgt_detach(QMGT_NULL, &ca_);
                QRXDSignoff();
                if (attached) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    void fresh(uint16_t request) {
        std::memset(buf_.get(), 0, sizeof(QMGTBUF));
        buf_->qmgtca = ca_;
        buf_->request = request;
    }
    bool send(const char* name) { return answered(name, qmgt(buf_.get())); }
    bool answered(const char* name, int32_t rc) {
        if (rc == QMGT_RC_OK) return true;
        char line[128];
        std::snprintf(line, sizeof line, "F %s %d %d %d", name, static_cast<int>(rc),
                      static_cast<int>(buf_->qmgtca.reason), static_cast<int>(buf_->qmgtca.sql_code));
        note(line);
        failed_ = true;
        return false;
    }
    void note(const std::string& line) {
        if (std::string("AGRD").find(line[0]) != std::string::npos) ++acknowledged_;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(out_, "%s %d %lld\n", line.c_str(), static_cast<int>(getpid()),
                     static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
        std::fflush(out_);
    }

    QMGTCA ca_;
    std::unique_ptr<QMGTBUF> buf_;
    std::FILE* out_ = nullptr;
    long acknowledged_ = 0;
    bool lasting_ = false;
    bool failed_ = false;
};

// True once a line or the end waits on standard input.
bool told() {
    pollfd in{0, POLLIN, 0};
    return poll(&in, 1, 0) > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: qmgt_stream produce|route|consume REQUESTER MS|<n>m RECORDS\n");
        return 2;
    }
    const std::string role = argv[1];
    const std::string length = argv[3];
    const bool counted = !length.empty() && length.back() == 'm';
    const long ms = counted ? 0 : std::atol(length.c_str());
    const long messages = counted ? std::atol(length.c_str()) : 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    Worker w(argv[2], argv[4], !counted && ms == 0);
    if (!w.start()) {
        std::printf("failed to start\n");
        return 1;
    }
    bool draining = false;
    for (long n = 0;; ++n) {
        if (counted && role == "produce" && n >= messages) break;
        if (!counted && ms != 0 && std::chrono::steady_clock::now() >= until) break;
        if (counted && role != "produce" && !draining) draining = told();
        bool held = false;
        if (role == "produce") w.produce(n, n % 2 == 1);
        else if (role == "route" && (held = w.take("SWIN"))) w.pass(true);
        else if (role == "consume" && (held = w.take("USERIN"))) w.pass(false);
        if (draining && !held) break;
        w.recover();
    }
    w.end();
    std::printf("done %ld\n", w.acknowledged());
    return 0;
}
