// CryptZibolPassword and the padding file it reads. The padding is a secret of
// the installation: it is never written to a log or a trace, and the buffers that
// held it or a password are cleared before they are released.
#include "ufmclnt/cryptpw.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <openssl/crypto.h>

#include "fnctrace/fnctrace.h"
#include "rdx/instance.h"
#include "usrclss/md5.h"

namespace {

const char* const kPaddingFile = "qrxpwpad";

// A std::string that is cleared when it goes.
struct SecretText {
    std::string text;
    ~SecretText() {
        if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    }
};

bool validPadding(const char* data, std::size_t length) {
    if (length != UFM_PADDING_LENGTH && !(length == UFM_PADDING_LENGTH + 1 && data[UFM_PADDING_LENGTH] == '\n'))
        return false;
    for (std::size_t i = 0; i < UFM_PADDING_LENGTH; ++i)
        if (data[i] < '0' || data[i] > '9') return false;
    return true;
}

// The 10 digits of the padding file into out.
int readPadding(char (&out)[UFM_PADDING_LENGTH]) {
    std::string path;
    if (int rc = UFMPaddingPath(&path)) return rc;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return UFM_PW_NO_PADDING;
    char buffer[UFM_PADDING_LENGTH + 2];
    std::size_t got = 0;
    while (got < sizeof buffer) {
        ssize_t n = read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    int rc = validPadding(buffer, got) ? UFM_PW_OK : UFM_PW_NO_PADDING;
    if (rc == UFM_PW_OK) std::memcpy(out, buffer, UFM_PADDING_LENGTH);
    OPENSSL_cleanse(buffer, sizeof buffer);
    return rc;
}

}  // namespace

int UFMPaddingPath(std::string* path) {
    std::string dir;
    if (rdx::instanceDirectory(&dir) != 0) return UFM_PW_NO_INSTANCE;
    *path = dir + "/" + kPaddingFile;
    return UFM_PW_OK;
}

bool UFMValidPadding(const char* padding) {
    return padding && std::strlen(padding) == UFM_PADDING_LENGTH && validPadding(padding, UFM_PADDING_LENGTH);
}

int UFMCreatePadding(const char* padding) {
    if (!UFMValidPadding(padding)) return UFM_PW_NO_PADDING;
    std::string path;
    if (int rc = UFMPaddingPath(&path)) return rc;
    std::string dir = path.substr(0, path.rfind('/'));
    struct stat dirStat{};
    if (stat(dir.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) return UFM_PW_WRITE_FAILED;

    char existing[UFM_PADDING_LENGTH];
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0) {
        int rc = readPadding(existing);
        OPENSSL_cleanse(existing, sizeof existing);
        return rc == UFM_PW_OK ? UFM_PW_EXISTS : UFM_PW_NO_PADDING;
    }

    char digits[UFM_PADDING_LENGTH + 1];
    std::memcpy(digits, padding, UFM_PADDING_LENGTH);
    digits[UFM_PADDING_LENGTH] = '\n';

    // Written under a private name first, then linked in place: a second fill
    // racing this one finds the name taken and keeps the first file.
    std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
    unlink(temp.c_str());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        OPENSSL_cleanse(digits, sizeof digits);
        return UFM_PW_WRITE_FAILED;
    }
    bool ok = write(fd, digits, sizeof digits) == static_cast<ssize_t>(sizeof digits);
    OPENSSL_cleanse(digits, sizeof digits);
    // The instance's group is the group of its directory; others get nothing.
    // Made by root (a fill run as root), it is the directory owner's, the
    // service account's, as the databases beside it are.
    struct stat fileStat{};
    const uid_t owner = geteuid() == 0 ? dirStat.st_uid : static_cast<uid_t>(-1);
    ok = ok && fstat(fd, &fileStat) == 0 &&
         ((fileStat.st_gid == dirStat.st_gid && owner == static_cast<uid_t>(-1)) ||
          fchown(fd, owner, dirStat.st_gid) == 0);
    ok = ok && fchmod(fd, 0440) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    int rc = UFM_PW_WRITE_FAILED;
    if (ok) {
        if (link(temp.c_str(), path.c_str()) == 0)
            rc = UFM_PW_OK;
        else if (errno == EEXIST)
            rc = readPadding(existing) == UFM_PW_OK ? UFM_PW_EXISTS : UFM_PW_NO_PADDING;
    }
    unlink(temp.c_str());
    OPENSSL_cleanse(existing, sizeof existing);
    if (rc == UFM_PW_OK) {
        int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
    }
    return rc;
}

int CryptZibolPasswordDigest(const char* userId, const char* password, unsigned char (&digest)[UFM_DIGEST_LENGTH]) {
    if (!password || !*password) return UFM_PW_EMPTY;
    SecretText joined;
    // Room for everything at once, so that no copy is left behind uncleared.
    joined.text.reserve((userId ? std::strlen(userId) : 0) + std::strlen(password) + UFM_PADDING_LENGTH);
    for (const char* p = userId ? userId : ""; *p; ++p)
        joined.text += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
    joined.text += password;
    if (joined.text.size() < UFM_PADDING_LENGTH) {
        char padding[UFM_PADDING_LENGTH];
        if (int rc = readPadding(padding)) return rc;
        joined.text.append(padding, sizeof padding);
        OPENSSL_cleanse(padding, sizeof padding);
    }
    QRXUmd5 md5;
    md5.Update(reinterpret_cast<unsigned char*>(joined.text.data()), static_cast<long>(joined.text.size()));
    md5.digestBytes(digest);
    return UFM_PW_OK;
}

QRXString CryptUserPassword(const QRXString& userId, const QRXString& password, const QRXString&) {
    QRXFuncTrace trace("ZUSYS", "CryptUserPassword", __FILE__, __LINE__);
    unsigned char digest[UFM_DIGEST_LENGTH];
    if (CryptZibolPasswordDigest(userId, password, digest) != UFM_PW_OK) return QRXString();
    // The text ends at the first zero byte of the digest.
    char text[UFM_DIGEST_LENGTH + 1];
    std::memcpy(text, digest, UFM_DIGEST_LENGTH);
    text[UFM_DIGEST_LENGTH] = '\0';
    QRXString result(text);
    OPENSSL_cleanse(digest, sizeof digest);
    OPENSSL_cleanse(text, sizeof text);
    return result;
}

QRXString CryptZibolPassword(const char* userId, const char* password, const char* unused) {
    QRXString user(userId ? userId : ""), secret(password ? password : ""), other(unused ? unused : "");
    QRXString result = CryptUserPassword(user, secret, other);
    secret.wipe();
    return result;
}
