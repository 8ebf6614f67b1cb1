// Time stamps per database. The last stamp issued is kept, as a count of
// microseconds of local wall-clock time, in "<ALIAS>.stamp" beside the
// database and taken under an exclusive lock, so that stamps of all processes
// strictly increase even when the clock steps back.
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "backend.h"
#include "rdx/instance.h"
#include "rdx/timestamp.h"

namespace rdx {

int32_t nextTimestamp(std::string_view alias, char (&out)[kTimestampLength + 1]) {
    out[0] = '\0';
    std::string name, dir;
    int32_t code = normalizeAlias(alias, &name);
    if (code == RDX_SQL_OK) code = instanceDirectory(&dir);
    if (code != RDX_SQL_OK) return code;
    std::string path = dir + "/" + name + ".stamp";
    // Opened for each stamp: a lock on a descriptor shared over fork would not
    // keep parent and child apart.
    // The file is made when missing, so ENOENT means the database's directory
    // is gone: the database is out of reach.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0)
        return detail::report(errno == ENOENT ? RDX_SQL_NO_CONNECTION
                              : errno == ENOSPC ? RDX_SQL_DISK_FULL
                                                : RDX_SQL_SYSTEM_ERROR,
                              path + ": " + std::strerror(errno));
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int e = errno;
            ::close(fd);
            return detail::report(RDX_SQL_SYSTEM_ERROR, path + ": " + std::strerror(e));
        }
    }
    int64_t last = 0;
    if (::pread(fd, &last, sizeof last, 0) != static_cast<ssize_t>(sizeof last)) last = 0;

    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    // Local wall-clock time read as if it were UTC: its order is the order of
    // the texts.
    int64_t wall = static_cast<int64_t>(timegm(&local)) * 1000000 + now.tv_nsec / 1000;
    int64_t next = wall > last ? wall : last + 1;

    bool stored = ::pwrite(fd, &next, sizeof next, 0) == static_cast<ssize_t>(sizeof next);
    int e = errno;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    if (!stored) return detail::report(RDX_SQL_SYSTEM_ERROR, path + ": " + std::strerror(e));

    time_t secs = static_cast<time_t>(next / 1000000);
    struct tm t;
    gmtime_r(&secs, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d.%02d.%02d.%06d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(next % 1000000));
    std::memcpy(out, text, kTimestampLength);
    out[kTimestampLength] = '\0';
    return detail::report(RDX_SQL_OK);
}

}  // namespace rdx
