// A simulated secure card reader. It opens a pseudo-terminal, prints the device
// name of its port end as the first line of standard output, and answers every
// record that arrives (bytes up to and including ETX, 0x03) from a reply table.
//
//   cardreader <reply table file>
//
// Each line of the table: the request in hexadecimal (or "*" for any), the reply
// in hexadecimal with "|" between the pieces in which it is sent (or "-" for no
// reply), and optionally the pause between the pieces in milliseconds. "#"
// starts a comment line. The first line that matches answers. Every record
// received is reported on standard output as "got <hex>". The reader ends when
// its standard input ends.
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

namespace {

struct Reply {
    std::string request;  // bytes; empty for "*"
    bool any = false;
    std::vector<std::string> pieces;  // none: no reply
    int pauseMs = 0;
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
        if (!r.any && !fromHex(request, r.request)) return false;
        if (reply != "-") {
            std::stringstream pieces(reply);
            for (std::string p; std::getline(pieces, p, '|');) {
                std::string bytes;
                if (!fromHex(p, bytes)) return false;
                r.pieces.push_back(bytes);
            }
        }
        words >> r.pauseMs;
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
    std::vector<Reply> table;
    if (argc != 2 || !readTable(argv[1], table)) {
        std::fprintf(stderr, "usage: cardreader <reply table file>\n");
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
            for (const Reply& r : table) {
                if (!r.any && r.request != record) continue;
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
