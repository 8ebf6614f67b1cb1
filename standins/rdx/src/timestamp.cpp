// Time stamps per database. The last stamp issued is kept, as a count of
// microseconds of local wall-clock time, in "<ALIAS>.stamp" beside the
// database. Each process maps the file once and raises the count by an atomic
// compare-and-swap in the shared page, so that stamps of all processes (and
// threads, and parent and child after fork) strictly increase even when the
// clock steps back, without a file lock or an open per stamp (one look at the
// name per stamp tells that the file is still the database's).
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "backend.h"
#include "instance_internal.h"
#include "rdx/instance.h"
#include "rdx/timestamp.h"

namespace rdx {
namespace {

constexpr int64_t kMicros = 1000000;
constexpr std::size_t kSecondLength = 19;  // "YYYY-MM-DD-HH.MM.SS"
static_assert(kSecondLength + 7 == kTimestampLength, "a second, a point and six digits of microseconds");

// The conversions of one second, kept per thread: local time moves by whole
// seconds only, so a stamp needs the calendar anew only when its second
// changes.
struct SecondCache {
    time_t utc = -1;           // the clock's second ...
    int64_t localSecond = 0;   // ... as local wall-clock time read as if it were UTC
    int64_t stamped = -1;      // the second of the last text made ...
    char text[kSecondLength];  // ... "YYYY-MM-DD-HH.MM.SS"
};
thread_local SecondCache t_second;

// Local wall-clock time in microseconds, read as if it were UTC: its order is
// the order of the texts.
int64_t localMicros(const struct timespec& now) {
    SecondCache& c = t_second;
    if (now.tv_sec != c.utc) {
        struct tm local;
        localtime_r(&now.tv_sec, &local);
        c.localSecond = static_cast<int64_t>(timegm(&local));
        c.utc = now.tv_sec;
    }
    return c.localSecond * kMicros + now.tv_nsec / 1000;
}

void formatStamp(int64_t micros, char (&out)[kTimestampLength + 1]) {
    SecondCache& c = t_second;
    const int64_t second = micros / kMicros;
    if (second != c.stamped) {
        time_t secs = static_cast<time_t>(second);
        struct tm t;
        gmtime_r(&secs, &t);
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d.%02d.%02d", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        std::memcpy(c.text, text, kSecondLength);
        c.stamped = second;
    }
    std::memcpy(out, c.text, kSecondLength);
    out[kSecondLength] = '.';
    int64_t fraction = micros % kMicros;
    for (std::size_t i = kTimestampLength; i > kSecondLength + 1; --i) {
        out[i - 1] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    out[kTimestampLength] = '\0';
}

}  // namespace

int32_t nextTimestamp(std::string_view alias, char (&out)[kTimestampLength + 1]) {
    out[0] = '\0';
    std::string name, dir;
    int32_t code = normalizeAlias(alias, &name);
    if (code == RDX_SQL_OK) code = instanceDirectory(&dir);
    if (code != RDX_SQL_OK) return code;
    std::string path = dir + "/" + name + ".stamp";

    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<detail::SharedWord>> files;
    std::lock_guard lock(mutex);
    std::unique_ptr<detail::SharedWord>& file = files[path];
    if (!file) file = std::make_unique<detail::SharedWord>();
    // The mapping serves while the name still leads to it; a folder moved
    // or made anew is seen at the next stamp. The file is made when missing,
    // so ENOENT means the database's directory is gone: the database is out
    // of reach.
    if (!file->isFile(path)) {
        if (!file->map(path, detail::SharedWord::Open::Create)) {
            int e = errno;
            return detail::report(e == ENOENT ? RDX_SQL_NO_CONNECTION
                                  : e == ENOSPC ? RDX_SQL_DISK_FULL
                                                : RDX_SQL_SYSTEM_ERROR,
                                  path + ": " + std::strerror(e));
        }
    }

    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t wall = localMicros(now);
    std::atomic_ref<int64_t> last = file->value();
    int64_t seen = last.load();
    int64_t next = 0;
    do next = wall > seen ? wall : seen + 1;
    while (!last.compare_exchange_weak(seen, next));

    formatStamp(next, out);
    return detail::report(RDX_SQL_OK);
}

}  // namespace rdx
