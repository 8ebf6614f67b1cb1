// Image files and table rows shared by the loads, the save and the installation
// fill (see btimage.h).
#include "ctltabls/btimage.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "ctltabls/btrecords.h"
#include "rdx/statement.h"

namespace btimage {

std::string resolve(const std::string& full) {
    struct stat st;
    if (stat(full.c_str(), &st) == 0) return full;
    size_t slash = full.rfind('/');
    std::string dir = slash == std::string::npos ? "." : full.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
    DIR* d = opendir(dir.c_str());
    if (!d) return full;
    std::string found = full;
    while (struct dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, base.c_str()) == 0) {
            found = (slash == std::string::npos ? std::string() : dir) + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

int open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

long read(int fd, void* buffer, size_t size) {
    size_t done = 0;
    auto* p = static_cast<unsigned char*>(buffer);
    while (done < size) {
        ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

int32_t deleteRows(const char* table) { return rdx::Statement(std::string("DELETE FROM ") + table).execute(); }

int32_t insertRecords(const char* table, const unsigned char* first, uint32_t count, uint32_t length,
                      uint32_t* row) {
    rdx::Statement insert(std::string("INSERT INTO ") + table + " (ROWNO, RECORD) VALUES (?, ?)");
    for (uint32_t r = 1; r <= count; ++r) {
        int32_t code = insert.bindInt32(1, static_cast<int32_t>(r))
                           .bindBlob(2, first + static_cast<size_t>(r - 1) * length, length)
                           .execute();
        if (!stored(code)) {
            *row = r;
            return code;
        }
    }
    return 0;
}

long routeHeaderCount(const unsigned char* header) {
    char text[BT_LEN_ROUTE - 1];
    std::memcpy(text, header + 2, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    return std::atol(text);
}

int32_t insertRoute(const unsigned char* first, long n, uint32_t* row) {
    rdx::Statement insert("INSERT INTO ROUTE (ROWNO, GROUPKEY, SEQNO, RECORD) VALUES (?, ?, ?, ?)");
    int32_t group = 0;
    int32_t sequence = 0;
    for (long i = 0; i < n; ++i) {
        const unsigned char* record = first + static_cast<size_t>(i) * BT_LEN_ROUTE;
        if (i > 0) {
            uint16_t key;
            std::memcpy(&key, record, sizeof key);
            sequence = (i > 1 && key == group) ? sequence + 1 : 1;
            group = key;
        }
        int32_t code = insert.bindInt32(1, static_cast<int32_t>(i))
                           .bindInt32(2, group)
                           .bindInt32(3, sequence)
                           .bindBlob(4, record, BT_LEN_ROUTE)
                           .execute();
        if (!stored(code)) {
            *row = static_cast<uint32_t>(i);
            return code;
        }
    }
    return 0;
}

int32_t insertPurpose(const char* table, const unsigned char* first, uint32_t count, uint32_t* row) {
    rdx::Statement insert(std::string("INSERT INTO ") + table + " (ROWNO, GROUPNO, RECORD) VALUES (?, ?, ?)");
    for (uint32_t i = 1; i <= count; ++i) {
        const unsigned char* record = first + static_cast<size_t>(i - 1) * BT_LEN_PURPOSE;
        uint16_t groupNumber;
        std::memcpy(&groupNumber, record + offsetof(BTPurposeRec, groupNumber), sizeof groupNumber);
        int32_t code = insert.bindInt32(1, static_cast<int32_t>(i))
                           .bindInt32(2, groupNumber)
                           .bindBlob(3, record, BT_LEN_PURPOSE)
                           .execute();
        if (!stored(code)) {
            *row = i;
            return code;
        }
    }
    return 0;
}

}  // namespace btimage
