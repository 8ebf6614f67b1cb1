// hlpeer: a scripted host link partner for the transport tests. It listens on
// a free loopback port (printed as "port <n>"), reads the TCP/IP framing of a
// host link conversation with its own decoder and writes one line per segment
// into the log file: "SEG <length> <id> <hex>" (of a body data segment its
// first 48 bytes) followed by a
// decoded word (PROBE, ENVELOPE, HEADING, REPORT, BODYHEAD <body length>,
// BODY <data bytes>, TRAILER <code>). Each trailer X'F8' is answered by the
// next action of the script (the arguments after the log file; "ok" once they
// are used up):
//   ok                 the confirmation trailer
//   report <diag>      a well-formed error report with the diagnostic code
//   malformed          an error report whose first child runs past it
//   wrong              5 bytes with the code X'F0'
//   length <n>         an answer whose length field is n (5 bytes, or 64 for n > 64)
//   random <n>         n bytes of noise
//   partial <n>        the first n bytes of a report, then a reset
//   delay <ms>         waits, then takes the next action
//   silent             no answer
//   close, reset       closes the connection (a reset with "reset")
//   closebody          resets the connection when the next body segment
//                      arrives ("CLOSED" in the log once it is done)
// A trailer X'F1' ends the connection; the peer then waits for the next one.
// Usage: hlpeer <log file> [action [argument]]...
//
// As a client (--connect) it connects to a port of 127.0.0.1, takes the
// steps one after the other and logs what comes back:
//   send <hex>         the bytes as they stand (any framing, bad ones too)
//   file <path>        the bytes of a file as they stand
//   heading <n>        a body part heading X'8121' announcing n body bytes
//   data <n>           a body data segment X'8132' with n bytes of data
//   confirm            the trailer X'F8', then reads the answer: "CONFIRMED",
//                      "REPORT <diagnostic code>" or "CLOSED"
//   end, end4          the trailer X'F1' or X'F4'
//   reset              ends the connection with a reset
// After the last step it shuts its sending side, reads until the server
// closes ("ANSWER <n> bytes" when anything more came) and logs "END".
// Usage: hlpeer --connect <port> <log file> [step [argument]]...
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Action {
    std::string word;
    long value = 0;
    std::string text;
};

std::vector<Action> script;
size_t next = 0;
FILE* logFile = nullptr;

void log(const std::string& line) {
    std::fprintf(logFile, "%s\n", line.c_str());
    std::fflush(logFile);
}

bool readAll(int fd, unsigned char* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, buf + got, n - got);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

void writeAll(int fd, const unsigned char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = send(fd, buf + done, n - done, MSG_NOSIGNAL);
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
}

unsigned char ebcdic(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(0xF0 + (c - '0'));
    if (c >= 'A' && c <= 'I') return static_cast<unsigned char>(0xC1 + (c - 'A'));
    if (c >= 'J' && c <= 'R') return static_cast<unsigned char>(0xD1 + (c - 'J'));
    if (c >= 'S' && c <= 'Z') return static_cast<unsigned char>(0xE2 + (c - 'S'));
    return 0x40;
}

std::vector<unsigned char> report(const std::string& diag) {
    std::vector<unsigned char> r = {0x00, 0x19, 0x15, 0x00, 0x00, 0x06, 0x95, 0x01, 0xF0, 0xF8, 0x00, 0x0A, 0x95, 0x02};
    for (size_t i = 0; i < 6; ++i) r.push_back(ebcdic(i < diag.size() ? diag[i] : ' '));
    for (unsigned char b : {0x00, 0x05, 0xB0, 0x06, 0xD5}) r.push_back(b);
    return r;
}

std::string hex(const unsigned char* b, size_t n) {
    std::string out;
    char h[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(h, sizeof h, "%02X", b[i]);
        out += h;
    }
    return out;
}

Action take() { return next < script.size() ? script[next++] : Action{"ok", 0, ""}; }

void closeWith(int fd, bool reset) {
    if (reset) {
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    close(fd);
}

// Answers a trailer X'F8': false when the connection was closed.
bool answer(int fd) {
    for (;;) {
        Action a = take();
        log("ACTION " + a.word);
        if (a.word == "delay") {
            std::this_thread::sleep_for(std::chrono::milliseconds(a.value));
            continue;
        }
        if (a.word == "ok") {
            static const unsigned char ok[5] = {0x00, 0x05, 0x81, 0xFF, 0xF8};
            writeAll(fd, ok, 5);
        } else if (a.word == "report") {
            const auto r = report(a.text);
            writeAll(fd, r.data(), r.size());
        } else if (a.word == "malformed") {
            auto r = report("XX0000");
            r[5] = 0x30;  // the first child claims 48 bytes
            writeAll(fd, r.data(), r.size());
        } else if (a.word == "wrong") {
            static const unsigned char wrong[5] = {0x00, 0x05, 0x81, 0xFF, 0xF0};
            writeAll(fd, wrong, 5);
        } else if (a.word == "length") {
            std::vector<unsigned char> r(a.value > 64 ? 64 : 5, 0x5A);
            r[0] = static_cast<unsigned char>(a.value >> 8);
            r[1] = static_cast<unsigned char>(a.value);
            writeAll(fd, r.data(), r.size());
        } else if (a.word == "random") {
            std::vector<unsigned char> r(static_cast<size_t>(a.value));
            for (auto& b : r) b = static_cast<unsigned char>(std::rand());
            writeAll(fd, r.data(), r.size());
        } else if (a.word == "partial") {
            const auto r = report("XX0000");
            writeAll(fd, r.data(), static_cast<size_t>(a.value));
            closeWith(fd, true);
            return false;
        } else if (a.word == "close" || a.word == "reset") {
            closeWith(fd, a.word == "reset");
            return false;
        }
        return true;  // "silent" and the others answered
    }
}

void serve(int fd) {
    for (;;) {
        unsigned char head[2];
        if (!readAll(fd, head, 2)) break;
        const size_t length = static_cast<size_t>(head[0] << 8 | head[1]);
        if (length < 4) {
            log("BAD " + std::to_string(length));
            break;
        }
        std::vector<unsigned char> seg(length);
        seg[0] = head[0];
        seg[1] = head[1];
        if (!readAll(fd, seg.data() + 2, length - 2)) {
            log("SHORT " + std::to_string(length));
            break;
        }
        const unsigned id = seg[2] << 8 | seg[3];
        std::string word;
        if (id == 0x81FF && length == 5) {
            word = "TRAILER " + hex(&seg[4], 1);
        } else if (id == 0x0100) {
            word = "PROBE";
        } else if (id == 0x0102) {
            word = "ENVELOPE";
        } else if (id == 0x0120 || id == 0x0112) {
            word = id == 0x0120 ? "HEADING" : "REPORT";
        } else if (id == 0x8121 && length == 12) {
            word = "BODYHEAD " + std::to_string(static_cast<unsigned long>(seg[8]) << 24 | seg[9] << 16 | seg[10] << 8 | seg[11]);
        } else if (id >= 0x8122 && id <= 0x8137) {
            word = "BODY " + std::to_string(length - 8);
        } else {
            word = "OTHER";
        }
        // Body data is logged by its first bytes, everything else whole.
        const bool bodyData = word.rfind("BODY ", 0) == 0;
        log("SEG " + std::to_string(length) + " " + hex(&seg[2], 2) + " " +
            hex(seg.data(), bodyData ? std::min<size_t>(length, 48) : length) + " " + word);
        if (word.rfind("BODY ", 0) == 0 && next < script.size() && script[next].word == "closebody") {
            ++next;
            log("ACTION closebody");
            closeWith(fd, true);
            log("CLOSED");
            return;
        }
        if (word == "TRAILER F1") break;
        if (word == "TRAILER F8" && !answer(fd)) return;
    }
    close(fd);
    log("END");
}

unsigned char fromHex(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    return 0;
}

char ascii(unsigned char e) {
    for (const char* c = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"; *c; ++c)
        if (ebcdic(*c) == e) return *c;
    return '?';
}

std::vector<unsigned char> segmentOf(unsigned id, const std::vector<unsigned char>& data) {
    const size_t length = data.size() + 4;
    std::vector<unsigned char> s = {static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length),
                                    static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id)};
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

// The answer to a confirmation request.
void readAnswer(int fd) {
    unsigned char head[2];
    if (!readAll(fd, head, 2)) {
        log("CLOSED");
        return;
    }
    const size_t length = static_cast<size_t>(head[0] << 8 | head[1]);
    std::vector<unsigned char> rest(length > 2 ? length - 2 : 0);
    if (!readAll(fd, rest.data(), rest.size())) {
        log("CLOSED");
        return;
    }
    if (length == 5 && rest[0] == 0x81 && rest[1] == 0xFF && rest[2] == 0xF8) {
        log("CONFIRMED");
        return;
    }
    std::string diag = "none";
    for (size_t i = 0; i + 8 <= rest.size(); ++i)
        if (rest[i] == 0x95 && rest[i + 1] == 0x02) {
            diag.clear();
            for (size_t k = 0; k < 6; ++k) diag += ascii(rest[i + 2 + k]);
            break;
        }
    log("REPORT " + diag);
}

int client(int port, int argc, char** argv) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        log("NO CONNECTION");
        return 1;
    }
    log("CONNECTED");
    for (int i = 0; i < argc; ++i) {
        const std::string step = argv[i];
        const char* arg = i + 1 < argc ? argv[i + 1] : "";
        if (step == "send") {
            std::vector<unsigned char> bytes;
            for (const char* h = arg; h[0] != '\0' && h[1] != '\0'; h += 2)
                bytes.push_back(static_cast<unsigned char>(fromHex(h[0]) << 4 | fromHex(h[1])));
            writeAll(fd, bytes.data(), bytes.size());
            ++i;
        } else if (step == "file") {
            FILE* f = std::fopen(arg, "rb");
            std::vector<unsigned char> bytes;
            for (int c; f != nullptr && (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
            if (f != nullptr) std::fclose(f);
            writeAll(fd, bytes.data(), bytes.size());
            ++i;
        } else if (step == "heading") {
            const unsigned long n = std::strtoul(arg, nullptr, 10);
            const auto s = segmentOf(0x8121, {0, 0, 0, 0, static_cast<unsigned char>(n >> 24),
                                              static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 8),
                                              static_cast<unsigned char>(n)});
            writeAll(fd, s.data(), s.size());
            ++i;
        } else if (step == "data") {
            std::vector<unsigned char> data(4, 0);
            data.resize(4 + std::strtoul(arg, nullptr, 10), 'x');
            const auto s = segmentOf(0x8132, data);
            writeAll(fd, s.data(), s.size());
            ++i;
        } else if (step == "confirm" || step == "end" || step == "end4") {
            const unsigned char code = step == "confirm" ? 0xF8 : step == "end" ? 0xF1 : 0xF4;
            const unsigned char trailer[5] = {0x00, 0x05, 0x81, 0xFF, code};
            writeAll(fd, trailer, 5);
            if (code == 0xF8) readAnswer(fd);
        } else if (step == "reset") {
            closeWith(fd, true);
            log("RESET");
            log("END");
            return 0;
        } else {
            log("UNKNOWN STEP " + step);
            closeWith(fd, false);
            return 2;
        }
    }
    shutdown(fd, SHUT_WR);
    size_t more = 0;
    unsigned char buf[2048];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) more += static_cast<size_t>(n);
    if (more > 0) log("ANSWER " + std::to_string(more) + " bytes");
    close(fd);
    log("END");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--connect") == 0) {
        if (argc < 4) {
            std::fputs("hlpeer: --connect needs a port and a log file\nUsage: hlpeer --connect <port> <log file> "
                       "[step [argument]]...\n",
                       stderr);
            return 2;
        }
        logFile = std::fopen(argv[3], "w");
        if (logFile == nullptr) return 1;
        return client(std::atoi(argv[2]), argc - 4, argv + 4);
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::puts("Usage: hlpeer <log file> [action [argument]]...\n"
                  "       hlpeer --connect <port> <log file> [step [argument]]...");
        return 0;
    }
    if (argc < 2) {
        std::fputs("hlpeer: no log file\nUsage: hlpeer <log file> [action [argument]]...\n", stderr);
        return 2;
    }
    logFile = std::fopen(argv[1], "w");
    if (logFile == nullptr) return 1;
    for (int i = 2; i < argc; ++i) {
        Action a{argv[i], 0, ""};
        if (a.word == "report" && i + 1 < argc) a.text = argv[++i];
        else if ((a.word == "length" || a.word == "random" || a.word == "partial" || a.word == "delay") && i + 1 < argc)
            a.value = std::atol(argv[++i]);
        script.push_back(a);
    }
    std::srand(4711);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 4) != 0) return 1;
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("port %u\n", ntohs(addr.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) break;
        log("CONNECTED");
        serve(fd);
    }
    return 0;
}
