// The password of the local client front end. It is installation data, not a
// value of the code: the file "mcalclpw" of the instance directory, which the
// administrator writes and which only the instance's group may read. Without
// the file (or with one that others may read) no local client signs on, and
// "CLIENT" is an ordinary user.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "clmsgapi/mcainner.h"
#include "mcalog.h"
#include "rdx/instance.h"

namespace {

constexpr char kFileName[] = "mcalclpw";
// A password of the front end is short; a longer file is not such a file.
constexpr size_t kMaxPassword = 64;

// Compares without an early end, so that the time does not tell how much of
// a guess was right.
bool sameText(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    unsigned char diff = a.size() == n ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ (i < n ? b[i] : 0));
    return diff == 0;
}

void wipe(std::string& s) {
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

}  // namespace

int32_t mcaLocalClientPasswordPath(std::string* path) {
    std::string dir;
    if (rdx::instanceDirectory(&dir) != 0) return 8;
    *path = dir + "/" + kFileName;
    return 0;
}

bool mcaIsLocalClientPassword(const char* password) {
    if (!password || !*password) return false;
    std::string path;
    if (mcaLocalClientPasswordPath(&path) != 0) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno != ENOENT) mca::trace("fncLocalClient", "local client password file not readable (errno %d)", errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IRWXO) != 0) {
        mca::trace("fncLocalClient", "local client password file ignored: not a file of the instance's group only");
        close(fd);
        return false;
    }
    char buffer[kMaxPassword + 2];
    ssize_t got = 0;
    while (got < static_cast<ssize_t>(sizeof buffer)) {
        const ssize_t n = read(fd, buffer + got, sizeof buffer - static_cast<size_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    close(fd);
    std::string secret(buffer, static_cast<size_t>(got));
    volatile char* b = buffer;
    for (size_t i = 0; i < sizeof buffer; ++i) b[i] = 0;
    const size_t end = secret.find_first_of("\r\n");
    if (end != std::string::npos) secret.resize(end);
    bool same = false;
    if (secret.empty() || secret.size() > kMaxPassword)
        mca::trace("fncLocalClient", "local client password file ignored: no password of at most %zu characters",
                   kMaxPassword);
    else
        same = sameText(secret, password);
    wipe(secret);
    return same;
}
