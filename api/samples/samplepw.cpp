// The sample password setting.
#include "samplepw.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace apisampl {

// Clears the result first, so every false return leaves it empty. A setting that is present but
// empty counts as unset and falls through to the file.
bool samplePassword(std::string* password) {
    password->clear();
    if (const char* value = std::getenv(kPasswordSetting); value != nullptr && value[0] != '\0') {
        *password = value;
        return true;
    }
    const char* root = std::getenv("QRX_PATH");
    if (root == nullptr || root[0] == '\0') return false;
    // A secret: taken only from a regular file that other users can neither
    // read nor write.
    const std::string path = std::string(root) + "/" + kPasswordFile;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Checked on the open descriptor, not the path, so the file examined is the file read even if
    // the path is replaced meanwhile.
    const bool protectedFile = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IRWXO) == 0;
    char line[256] = "";
    const ssize_t n = protectedFile ? read(fd, line, sizeof line - 1) : -1;
    close(fd);
    if (n <= 0) return false;
    password->assign(line, strnlen(line, static_cast<size_t>(n)));
    password->resize(password->find('\n') == std::string::npos ? password->size() : password->find('\n'));
    // A plain memset could be optimised away here, as the buffer is not read again.
    explicit_bzero(line, sizeof line);
    if (!password->empty() && password->back() == '\r') password->pop_back();
    return !password->empty();
}

}  // namespace apisampl
