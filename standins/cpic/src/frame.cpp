// Frame reading and writing over a connected stream socket.
#include "frame.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace cpic {

namespace {

bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool readAll(int fd, char* data, size_t n) {
    while (n > 0) {
        ssize_t r = recv(fd, data, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        data += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

bool writeFrame(int fd, uint8_t type, uint8_t flags, const std::string& body) {
    if (body.size() > kMaxBody) return false;
    std::string out(6, '\0');
    uint32_t n = static_cast<uint32_t>(body.size());
    out[0] = static_cast<char>(n >> 24);
    out[1] = static_cast<char>(n >> 16);
    out[2] = static_cast<char>(n >> 8);
    out[3] = static_cast<char>(n);
    out[4] = static_cast<char>(type);
    out[5] = static_cast<char>(flags);
    out += body;
    return writeAll(fd, out.data(), out.size());
}

bool readFrame(int fd, Frame& frame) {
    unsigned char head[6];
    if (!readAll(fd, reinterpret_cast<char*>(head), sizeof head)) return false;
    uint32_t n = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) | (uint32_t{head[2]} << 8) |
                 uint32_t{head[3]};
    if (n > kMaxBody) return false;
    frame.type = head[4];
    frame.flags = head[5];
    frame.body.assign(n, '\0');
    return n == 0 || readAll(fd, frame.body.data(), n);
}

bool frameWaiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

void putField(std::string& body, const std::string& text) {
    size_t n = text.size() > 0xFFFF ? 0xFFFF : text.size();
    body += static_cast<char>(n >> 8);
    body += static_cast<char>(n & 0xFF);
    body.append(text, 0, n);
}

bool takeField(const std::string& body, size_t& at, std::string& text) {
    if (at + 2 > body.size()) return false;
    size_t n = (static_cast<unsigned char>(body[at]) << 8) | static_cast<unsigned char>(body[at + 1]);
    at += 2;
    if (at + n > body.size()) return false;
    text.assign(body, at, n);
    at += n;
    return true;
}

std::string encodeCode(int32_t code) {
    uint32_t u = static_cast<uint32_t>(code);
    std::string s(4, '\0');
    s[0] = static_cast<char>(u >> 24);
    s[1] = static_cast<char>(u >> 16);
    s[2] = static_cast<char>(u >> 8);
    s[3] = static_cast<char>(u);
    return s;
}

int32_t decodeCode(const std::string& body) {
    if (body.size() < 4) return -1;
    uint32_t u = (uint32_t{static_cast<unsigned char>(body[0])} << 24) |
                 (uint32_t{static_cast<unsigned char>(body[1])} << 16) |
                 (uint32_t{static_cast<unsigned char>(body[2])} << 8) |
                 uint32_t{static_cast<unsigned char>(body[3])};
    return static_cast<int32_t>(u);
}

}  // namespace cpic
