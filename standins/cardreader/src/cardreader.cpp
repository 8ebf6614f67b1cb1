// A simulated secure card reader. It opens a pseudo-terminal, prints the device
// name of its port end as the first line of standard output, and answers every
// record that arrives (bytes up to and including ETX, 0x03) from a reply table.
//
//   cardreader <reply table file>
//
// Each line of the table: the request, the reply, then optionally the pause
// between the pieces of the reply in milliseconds and the word "once" (the line
// answers one record and is passed over afterwards). "#" starts a comment
// line. The first line that matches answers. Every record received is
// reported on standard output as "got <hex>". The reader ends when its
// standard input ends.
//
// Requests: the record in hexadecimal, "*" for any, or "cmd=CC" for any record
// whose data begins with the command code CC (a text or a binary record).
// Replies: "-" for no reply; the bytes in hexadecimal with "|" between the
// pieces in which they are sent; or a record the reader frames itself,
// "text:<data in hexadecimal>" or "bin:<data in hexadecimal>", followed by
// ",lrc=bad" for a wrong LRC and ",cut=N" to send only the first N characters
// of the record and then ETX.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basetool/cmdargs.h"

namespace {

struct Reply {
    std::string request;  // bytes; empty for "*"
    bool any = false;
    std::string command;  // "cmd=": the command code the data begins with
    std::vector<std::string> pieces;  // none: no reply
    int pauseMs = 0;
    bool once = false;
    bool used = false;
};

bool fromHex(const std::string& hex, std::string& out) {
    out.clear();
    if (hex.size() % 2) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        std::string b = hex.substr(i, 2);
        long v = std::strtol(b.c_str(), &end, 16);
        if (*end) return false;
        out += static_cast<char>(v);
    }
    return true;
}

std::string toHex(const std::string& bytes) {
    std::string s;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        s += b;
    }
    return s;
}

// A record of the reader's frame around data: header, length, data (as
// hexadecimal characters in a text record, as it is in a binary one), LRC, ETX.
std::string frame(const std::string& data, bool binary, bool badLrc, int cut) {
    const unsigned char header = binary ? 0x68 : 0x60;
    // The length field: one byte below 128, else 0x81 or 0x82 and one or two
    // bytes of the length. A fixed field of the longest form, so that the
    // optimiser sees every byte written before the LRC reads it.
    char length[3];
    size_t lengthBytes = 0;
    const size_t n = data.size();
    if (n < 128) {
        length[lengthBytes++] = static_cast<char>(n);
    } else if (n < 256) {
        length[lengthBytes++] = static_cast<char>(0x81);
        length[lengthBytes++] = static_cast<char>(n);
    } else {
        length[lengthBytes++] = static_cast<char>(0x82);
        length[lengthBytes++] = static_cast<char>(n >> 8);
        length[lengthBytes++] = static_cast<char>(n & 0xFF);
    }
    unsigned char lrc = header;
    for (size_t i = 0; i < lengthBytes; ++i) lrc ^= static_cast<unsigned char>(length[i]);
    for (unsigned char c : data) lrc ^= c;
    if (badLrc) lrc ^= 0x5A;
    std::string out = toHex(std::string(1, static_cast<char>(header))) + toHex(std::string(length, lengthBytes));
    out += binary ? data : toHex(data);
    out += toHex(std::string(1, static_cast<char>(lrc)));
    if (cut >= 0 && static_cast<size_t>(cut) < out.size()) out.resize(static_cast<size_t>(cut));
    return out + '\x03';
}

// "text:..." or "bin:..." with its options, into the bytes to send.
bool framedReply(const std::string& word, std::string& out) {
    const bool binary = word.compare(0, 4, "bin:") == 0;
    std::stringstream parts(word.substr(binary ? 4 : 5));
    std::string hex, option;
    std::getline(parts, hex, ',');
    std::string data;
    if (!fromHex(hex, data)) return false;
    bool badLrc = false;
    int cut = -1;
    while (std::getline(parts, option, ',')) {
        if (option == "lrc=bad")
            badLrc = true;
        else if (option.compare(0, 4, "cut=") == 0)
            cut = std::atoi(option.c_str() + 4);
        else
            return false;
    }
    out = frame(data, binary, badLrc, cut);
    return true;
}

// The command code a received record's data begins with, or "".
std::string commandOf(const std::string& record) {
    std::string head;
    if (record.size() < 4 || !fromHex(record.substr(0, 4), head)) return "";
    size_t at = 4;
    const unsigned char second = static_cast<unsigned char>(head[1]);
    if (second & 0x80) at += 2 * (second & 0x7F);
    if ((static_cast<unsigned char>(head[0]) & 0x08) != 0) return record.size() >= at + 2 ? record.substr(at, 2) : "";
    std::string code;
    if (record.size() < at + 4 || !fromHex(record.substr(at, 4), code)) return "";
    return code;
}

bool readTable(const char* path, std::vector<Reply>& table) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string request, reply;
        if (!(words >> request) || request[0] == '#') continue;
        if (!(words >> reply)) return false;
        Reply r;
        r.any = request == "*";
        if (request.compare(0, 4, "cmd=") == 0)
            r.command = request.substr(4);
        else if (!r.any && !fromHex(request, r.request))
            return false;
        if (reply.compare(0, 5, "text:") == 0 || reply.compare(0, 4, "bin:") == 0) {
            std::string bytes;
            if (!framedReply(reply, bytes)) return false;
            r.pieces.push_back(bytes);
        } else if (reply != "-") {
            std::stringstream pieces(reply);
            for (std::string p; std::getline(pieces, p, '|');) {
                std::string bytes;
                if (!fromHex(p, bytes)) return false;
                r.pieces.push_back(bytes);
            }
        }
        for (std::string more; words >> more;) {
            if (more == "once")
                r.once = true;
            else
                r.pauseMs = std::atoi(more.c_str());
        }
        table.push_back(r);
    }
    return true;
}

void writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage =
        "usage: cardreader <reply table file>\n"
        "A simulated secure card reader on a pseudo-terminal, answering from the reply table.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    std::vector<Reply> table;
    if (argc != 2 || !readTable(argv[1], table)) {
        if (argc != 2)
            CmdUsageError("cardreader", kUsage, "expected one reply table file");
        else
            CmdUsageError("cardreader", kUsage, "cannot read the reply table \"%s\"", argv[1]);
        return 1;
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("cardreader: no pseudo-terminal");
        return 1;
    }
    const char* name = ptsname(master);
    // The port end starts raw, as a serial line to a reader is.
    int port = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (port < 0 || tcgetattr(port, &t) != 0) {
        std::perror("cardreader: port end");
        return 1;
    }
    cfmakeraw(&t);
    tcsetattr(port, TCSANOW, &t);
    // Closing the port end now lets the last user's close hang the line up,
    // which the reads below take as "nobody there".
    close(port);
    std::printf("%s\n", name);
    std::fflush(stdout);

    std::string record;
    for (;;) {
        pollfd fds[2] = {{master, POLLIN, 0}, {0, POLLIN, 0}};
        int n = poll(fds, 2, 50);
        if (n < 0 && errno != EINTR) return 1;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char c[64];
            if (read(0, c, sizeof c) <= 0) return 0;
        }
        if (fds[0].revents & POLLHUP) {
            // No process has the port open: wait for the next one.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        char buf[512];
        ssize_t got = read(master, buf, sizeof buf);
        if (got <= 0) continue;
        for (ssize_t i = 0; i < got; ++i) {
            record += buf[i];
            if (buf[i] != 0x03) continue;
            std::printf("got %s\n", toHex(record).c_str());
            std::fflush(stdout);
            const std::string command = commandOf(record);
            for (Reply& r : table) {
                if (r.used) continue;
                if (!r.command.empty() ? r.command != command : (!r.any && r.request != record)) continue;
                if (r.once) r.used = true;
                for (size_t p = 0; p < r.pieces.size(); ++p) {
                    if (p > 0 && r.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.pauseMs));
                    writeAll(master, r.pieces[p]);
                }
                break;
            }
            record.clear();
        }
    }
}
