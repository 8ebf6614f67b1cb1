// The work and chosen files of the ZOV programs' printouts.
#include "guicommon/zovprint.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "usrclss/user.h"

std::string zov_print_home() {
    QRXUUser user;
    std::string home = user.isOk() ? user.homeDir() : "";
    if (!home.empty() && home.back() != '/') home += '/';
    return home;
}

std::string zov_print_join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::FILE* zov_print_work_file(const std::string& home, mode_t mode, std::string* path) {
    for (int n = 1; n <= 298; ++n) {
        const std::string candidate = home + std::to_string(n);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) continue;
        std::FILE* f = ::fdopen(fd, "w");
        if (f == nullptr) {
            ::close(fd);
            ::unlink(candidate.c_str());
            return nullptr;
        }
        *path = candidate;
        return f;
    }
    return nullptr;
}

std::FILE* zov_print_private_file(const std::string& home, std::string* path) {
    if (home.empty()) return nullptr;
    std::string name = zov_print_join(home, "zibolprint.XXXXXX");
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "w");
    if (f == nullptr) {
        ::close(fd);
        ::unlink(name.c_str());
        return nullptr;
    }
    *path = name;
    return f;
}

std::FILE* zov_print_open_chosen(const std::string& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "w");
    if (f == nullptr) ::close(fd);
    return f;
}

bool zov_print_text(std::FILE* file, const char* text) {
    const size_t n = std::strlen(text);
    return std::fwrite(text, 1, n, file) == n;
}
