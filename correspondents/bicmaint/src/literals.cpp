// Reading and writing a user's literals file (named groups of BIC
// beginnings), group after group.
#include "literals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The strnlen bound lets a field that fills all n bytes, such as an 11-letter literal, end without
// a zero byte.
std::string field(const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); }

// When a is shorter than b, compare sees only the bytes a has and reports a difference, so "AB"
// does not begin with "ABC".
bool beginsWith(const std::string& a, const std::string& b) { return a.compare(0, b.size(), b) == 0; }

// write may take fewer bytes than offered or be interrupted by a signal, so the loop goes on from
// done until the whole string is out.
int writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

std::vector<LitGroup> LitParse(const std::string& bytes) {
    std::vector<LitGroup> groups;
    std::size_t at = 0;
    // at never passes bytes.size(), because each step forward follows a check of the bytes left.
    // The unsigned subtraction therefore cannot wrap.
    while (bytes.size() - at >= kLitHeaderBytes) {
        LitGroup g;
        g.offset = at;
        // The name has at most 11 characters; a twelfth byte is not part of it.
        g.name = field(bytes.data() + at, kLitNameBytes - 1);
        // Read as unsigned, a byte from 0x80 up is not sign-extended: 0x2C 0x01 gives 44 + 256 =
        // 300.
        const auto* count = reinterpret_cast<const unsigned char*>(bytes.data() + at + kLitNameBytes);
        const std::size_t n = count[0] | (static_cast<std::size_t>(count[1]) << 8);
        at += kLitHeaderBytes;
        for (std::size_t i = 0; i < n; ++i) {
            if (bytes.size() - at < kLitBytes) {
                g.complete = false;
                // Moving to the end also stops the outer loop, and the group's size then takes in
                // the bytes of the cut literal.
                at = bytes.size();
                break;
            }
            g.literals.push_back(field(bytes.data() + at, kLitBytes));
            at += kLitBytes;
        }
        g.size = at - g.offset;
        groups.push_back(std::move(g));
    }
    return groups;
}

std::string LitEncode(const std::string& name, const std::vector<std::string>& literals) {
    // The zero bytes set here are the padding, so the copies below move only the characters
    // present and cut longer ones to 11.
    std::string out(kLitHeaderBytes + kLitBytes * literals.size(), '\0');
    std::memcpy(out.data(), name.data(), std::min(name.size(), kLitNameBytes - 1));
    out[kLitNameBytes] = static_cast<char>(literals.size() & 0xFF);
    out[kLitNameBytes + 1] = static_cast<char>((literals.size() >> 8) & 0xFF);
    for (std::size_t i = 0; i < literals.size(); ++i)
        std::memcpy(out.data() + kLitHeaderBytes + i * kLitBytes, literals[i].data(),
                    std::min(literals[i].size(), kLitBytes));
    return out;
}

void LitSort(std::vector<std::string>* literals) {
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (std::size_t i = 0; i + 1 < literals->size(); ++i) {
            std::string& a = (*literals)[i];
            std::string& b = (*literals)[i + 1];
            // Each swap removes exactly one pair standing in the wrong order, so the passes come
            // to an end. DEUT, COBADEFF, COBA becomes COBADEFF, COBA, DEUT in one pass; the second
            // leaves COBADEFF before COBA, as it begins with it.
            if (a > b && !beginsWith(a, b) && !beginsWith(b, a)) {
                std::swap(a, b);
                swapped = true;
            }
        }
    }
}

bool LitCharAllowed(std::size_t i, char c) {
    // isalpha and isalnum are undefined for negative values, which a plain char may hold.
    const unsigned char u = static_cast<unsigned char>(c);
    if (i >= kLitBytes) return false;
    if (i < 6) return std::isalpha(u) != 0;
    return std::isalnum(u) != 0;
}

int LitReadFile(const std::string& path, std::string* bytes) {
    bytes->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Kept before close, which may overwrite errno.
            const int e = errno;
            ::close(fd);
            return e;
        }
        if (n == 0) break;
        bytes->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

int LitAppendFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int rc = writeAll(fd, bytes);
    if (rc == 0 && ::fsync(fd) != 0) rc = errno;
    if (::close(fd) != 0 && rc == 0) rc = errno;
    return rc;
}

int LitRewriteFile(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int rc = writeAll(fd, bytes);
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // unfinished file. Until then path keeps its old content, and a failure only removes the
    // temporary file.
    if (rc == 0 && ::fsync(fd) != 0) rc = errno;
    if (::close(fd) != 0 && rc == 0) rc = errno;
    if (rc == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) rc = errno;
    if (rc != 0) ::unlink(temporary.c_str());
    return rc;
}
