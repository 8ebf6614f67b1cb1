// Backup files through the runtime's descriptors: each failing call goes
// through one error step (EAGAIN tried again, EACCES reported as 6311), the
// others are reported once with their own code and one error line in the log.
#include "bkutilty/bkfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bkutilty/bklog.h"
#include "private.h"

// Polled by the loops of fGetKMAList and fDeleteAll; a nonzero value makes them end early.
int32_t fStop = 0;

namespace {

// These are repetitions after the first call, so a call is made at most 11 times, without a pause
// in between.
constexpr int kAgainTries = 10;

// A missing callback counts as the answer BK_ANS_OK; the questions in openWrite go ahead on
// BK_ANS_YES alone.
uint32_t send(BACK_RESP_FN resp, uint32_t code, uintptr_t data) { return resp ? resp(code, data) : BK_ANS_OK; }

// Repeats a call refused with EAGAIN (at most kAgainTries times).
template <typename Call>
auto again(Call call) {
    auto rc = call();
    for (int i = 0; i < kAgainTries && rc < 0 && errno == EAGAIN; ++i) rc = call();
    return rc;
}

// EACCES: 6311 sent, the routine ends with 1.
bool refused(int error, BACK_RESP_FN resp) {
    // A false result comes back before anything is called, so errno is unchanged for a caller that
    // reads it again.
    if (error != EACCES) return false;
    send(resp, BK_ACCESS_DENIED, 0);
    return true;
}

int openMode(const char* path, int flags) {
    // O_CLOEXEC keeps the descriptor out of programs started by this process. The mode 0600
    // matters only when the call creates the file.
    return again([&] { return ::open(path, flags | O_CLOEXEC, 0600); });
}

// Takes the error as a value because the callback may change errno before the log line is written.
int32_t openFailed(const char* path, int error, BACK_RESP_FN resp) {
    send(resp, BK_OPEN_FAILED, static_cast<uintptr_t>(error));
    fLogWriteMsg(resp, 6124, BACK_ERROR, 0, nullptr, path, error);
    return BK_OPEN_FAILED;
}

// Creates the missing directories of the file's path, one level after the
// other, each 0700 whatever the umask. 0 or 6304.
int32_t makeDirectories(const char* path, BACK_RESP_FN resp) {
    const std::string full(path);
    // Starts at 1 to pass over the leading slash of an absolute path. For "/a/b/f" it creates "/a"
    // and then "/a/b"; the last part is the file and is left alone.
    for (size_t at = full.find('/', 1); at != std::string::npos; at = full.find('/', at + 1)) {
        const std::string dir = full.substr(0, at);
        if (::mkdir(dir.c_str(), 0700) == 0) {
            ::chmod(dir.c_str(), 0700);
            continue;
        }
        // The level is already there, or another process has just created it; both are fine.
        if (errno == EEXIST) continue;
        const int error = errno;
        send(resp, BK_MKDIR_FAILED, static_cast<uintptr_t>(error));
        return BK_MKDIR_FAILED;
    }
    return 0;
}

// Tries an exclusive creation first and lets its error decide what to ask. An existing file is
// overwritten only after BK_ANS_YES, and missing directories are created only after BK_ANS_YES.
// *fd is set on success alone.
int32_t openWrite(const char* path, int* fd, BACK_RESP_FN resp) {
    for (int round = 0;; ++round) {
        // O_EXCL lets the system tell in one step whether the file exists; a separate test
        // beforehand could be outdated by the time of the open.
        int f = openMode(path, O_WRONLY | O_CREAT | O_EXCL);
        if (f >= 0) {
            privateFile(f);
            *fd = f;
            return 0;
        }
        const int error = errno;
        if (refused(error, resp)) return BK_RC_REPORTED;
        if (error == EEXIST) {
            if (send(resp, BK_ASK_OVERWRITE, reinterpret_cast<uintptr_t>(path)) != BK_ANS_YES) return BK_ANS_CANCEL;
            f = openMode(path, O_WRONLY | O_CREAT | O_TRUNC);
            if (f < 0) {
                if (refused(errno, resp)) return BK_RC_REPORTED;
                return openFailed(path, errno, resp);
            }
            privateFile(f);
            *fd = f;
            return 0;
        }
        // Directories are offered once. If the path is still missing in the second round, the open
        // is reported as failed, so the loop cannot go on asking.
        if (error == ENOENT && round == 0) {
            if (send(resp, BK_ASK_MKDIR, reinterpret_cast<uintptr_t>(path)) != BK_ANS_YES) return BK_ANS_CANCEL;
            const int32_t rc = makeDirectories(path, resp);
            if (rc != 0) return rc;
            continue;
        }
        return openFailed(path, error, resp);
    }
}

int32_t openExisting(const char* path, int flags, int* fd, BACK_RESP_FN resp) {
    const int f = openMode(path, flags);
    if (f >= 0) {
        *fd = f;
        return 0;
    }
    const int error = errno;
    if (refused(error, resp)) return BK_RC_REPORTED;
    // A missing file has its own code, sent with the path, and writes no log line.
    if (error == ENOENT) {
        send(resp, BK_FILE_MISSING, reinterpret_cast<uintptr_t>(path));
        return BK_FILE_MISSING;
    }
    return openFailed(path, error, resp);
}

// The one record cache of the process.
struct Cache {
    // When writing, the first fill bytes are waiting to go to the file and position is not used.
    // When reading, fill bytes were loaded and those before position have been handed out. The two
    // uses share the one buffer, so they cannot be mixed.
    unsigned char* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t fill = 0;
    uint32_t position = 0;
};
Cache cache;

// Does not reset fill; the caller decides what the buffer holds next.
int32_t flush(int fd, BACK_RESP_FN resp) {
    if (cache.fill == 0) return 0;
    uint32_t written = 0;
    return fWriteFile(fd, cache.buffer, cache.fill, &written, resp);
}

}  // namespace

// *fd is 0 until a file is open, and fCloseFile ignores 0, so a caller can close after a failure
// too. A refused question is logged as 6007. The second parameter is not used.
int32_t fOpenWriteFile(const char* path, int32_t, int* fd, BACK_RESP_FN resp) {
    *fd = 0;
    const int32_t rc = openWrite(path, fd, resp);
    if (rc == BK_ANS_CANCEL) fLogWriteMsg(resp, 6007, BACK_INFO, 1, nullptr);
    return rc;
}

int32_t fOpenReadFile(const char* path, int* fd, BACK_RESP_FN resp) {
    *fd = 0;
    return openExisting(path, O_RDONLY, fd, resp);
}

int32_t fOpenUpdateFile(const char* path, int* fd, BACK_RESP_FN resp) {
    *fd = 0;
    return openExisting(path, O_RDWR, fd, resp);
}

// Repeats read until size bytes have arrived, since one call may deliver fewer. *read is set on
// every path: asking for 16 bytes of a 10-byte file gives 10 and BK_RC_SHORT_READ, which is sent
// to no callback, so the caller judges whether it matters.
int32_t fReadFile(int fd, void* buffer, uint32_t size, uint32_t* read, BACK_RESP_FN resp) {
    uint32_t done = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < size) {
        const ssize_t n = again([&] { return ::read(fd, out + done, size - done); });
        if (n < 0) {
            // A signal interrupted the call before data moved, so it is simply repeated.
            if (errno == EINTR) continue;
            const int error = errno;
            *read = done;
            if (refused(error, resp)) return BK_RC_REPORTED;
            send(resp, BK_READ_FAILED, 0);
            fLogWriteMsg(resp, 6125, BACK_ERROR, 0, nullptr, error);
            return BK_READ_FAILED;
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    *read = done;
    return done < size ? BK_RC_SHORT_READ : 0;
}

int32_t fWriteFile(int fd, const void* data, uint32_t length, uint32_t* written, BACK_RESP_FN resp) {
    uint32_t done = 0;
    const auto* in = static_cast<const unsigned char*>(data);
    while (done < length) {
        const ssize_t n = again([&] { return ::write(fd, in + done, length - done); });
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            *written = done;
            if (refused(error, resp)) return BK_RC_REPORTED;
            send(resp, BK_WRITE_FAILED, static_cast<uintptr_t>(error));
            fLogWriteMsg(resp, 6126, BACK_ERROR, 0, nullptr, error);
            return BK_WRITE_FAILED;
        }
        // A write that takes nothing ends the loop, because repeating it might not advance. The
        // shortfall is then reported as BK_DISK_FULL.
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    *written = done;
    if (done < length) {
        send(resp, BK_DISK_FULL, 0);
        return BK_DISK_FULL;
    }
    return 0;
}

// A failed seek is reported with the codes of a failed write. position may be null, and the
// resulting position is wider than the 32-bit offset.
int32_t fSetFilePtr(int fd, int32_t offset, int origin, int64_t* position, BACK_RESP_FN resp) {
    const off_t at = again([&] { return ::lseek(fd, offset, origin); });
    if (at < 0) {
        const int error = errno;
        if (refused(error, resp)) return BK_RC_REPORTED;
        send(resp, BK_WRITE_FAILED, static_cast<uintptr_t>(error));
        fLogWriteMsg(resp, 6126, BACK_ERROR, 0, nullptr, error);
        return BK_WRITE_FAILED;
    }
    if (position) *position = at;
    return 0;
}

void fCloseFile(int fd) {
    if (fd != 0) ::close(fd);
}

// Frees the cache without writing it, so a writer has to make its last fWriteCache call with last
// equal to 1 before this.
int32_t fCloseVolRest(int fd) {
    fCloseFile(fd);
    std::free(cache.buffer);
    cache = Cache{};
    return 0;
}

int32_t fGetCache(uint32_t capacity) {
    std::free(cache.buffer);
    cache = Cache{};
    // One byte is requested for a capacity of 0, because malloc(0) may return null and would look
    // like a lack of memory.
    cache.buffer = static_cast<unsigned char*>(std::malloc(capacity ? capacity : 1));
    if (!cache.buffer) return BK_NO_MEMORY;
    cache.capacity = capacity;
    return 0;
}

uint32_t fCacheFill() { return cache.fill; }

// Collects records and writes the buffer when the next one does not fit. A record longer than the
// capacity is refused. The call with last equal to 1 ends the output: flush leaves fill as it is,
// so fGetCache has to come before further records.
int32_t fWriteCache(int fd, const void* data, uint32_t length, int32_t last, BACK_RESP_FN resp) {
    if (!cache.buffer || length > cache.capacity) return BK_NO_MEMORY;
    // The comparison is strict. With a capacity of 100 and 60 bytes waiting, a record of 40 is not
    // appended: the 60 are written and the 40 start the buffer again.
    if (cache.fill + length < cache.capacity) {
        std::memcpy(cache.buffer + cache.fill, data, length);
        cache.fill += length;
    } else {
        const int32_t rc = flush(fd, resp);
        std::memcpy(cache.buffer, data, length);
        cache.fill = length;
        if (rc != 0) return rc;
    }
    if (last == 1 && cache.fill > 0) return flush(fd, resp);
    return 0;
}

// Hands out records of the given length across buffer limits. The end of the file exactly between
// two records gives BK_RC_END_OF_FILE, an end inside a record BK_RC_PART_RECORD.
int32_t fReadCache(int fd, void* buffer, uint32_t length, BACK_RESP_FN resp) {
    if (!cache.buffer || length > cache.capacity) return BK_RC_PART_RECORD;
    if (cache.position + length <= cache.fill) {
        std::memcpy(buffer, cache.buffer + cache.position, length);
        cache.position += length;
        return 0;
    }
    // A buffer filled short means the file has ended.
    if (cache.fill != 0 && cache.fill != cache.capacity)
        return cache.position == cache.fill ? BK_RC_END_OF_FILE : BK_RC_PART_RECORD;
    // Moves the unread rest to the front and fills up behind it. With a capacity of 100, position
    // 80 and a length of 40, the tail is 20 bytes, up to 80 more are read and position ends at 40.
    // memmove is needed since the two areas may overlap.
    const uint32_t tail = cache.fill - cache.position;
    std::memmove(cache.buffer, cache.buffer + cache.position, tail);
    uint32_t read = 0;
    const int32_t rc = fReadFile(fd, cache.buffer + tail, cache.capacity - tail, &read, resp);
    cache.fill = tail + read;
    cache.position = 0;
    if (rc != 0 && rc != BK_RC_SHORT_READ) return rc;
    // Nothing at all after the refill is the end of the file, not damage.
    if (cache.fill == 0) return BK_RC_END_OF_FILE;
    if (cache.fill < length) return BK_RC_PART_RECORD;
    std::memcpy(buffer, cache.buffer, length);
    cache.position = length;
    return 0;
}
