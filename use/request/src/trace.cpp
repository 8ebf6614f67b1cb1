// The binary trace file: a bounded file of entries that wraps around. The
// writer walks the chain of heads from the current position until the region
// walked is long enough for the entry and the free-space head behind it; at the
// end of the file it frees everything from the position on and starts again at
// offset 0, overwriting the oldest entries.
#include "usereqs/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "loglibry/loglibry.h"
#include "timesource.h"

namespace {

// Keeps a binary trace file of bounded size, described by one control block reached through gpTRA.
// fjkxopen creates the file as a single free region and sets the handle that turns tracing on.
// fjkntrac arranges labels and data as parts for fjkxtrac, which builds the entry in the block's
// buffer, has findRoom choose the place and then writes it. Failures are reported and the entry is
// dropped; the calls still return 0.
FJKXTRA control = {"TRACE.DAT", 65536, 0, 0, 128, nullptr, 0, 0, 0, 0};

void report(const char* text) {
    QRXProgTrace("     ", 1, "TRACE", "fjkxtrac", "", 0, 0, __FILE__, __LINE__, text);
}

// 0 and -1 both stand for no open file.
bool tracingOn() { return gpTRA->handle != 0 && gpTRA->handle != -1; }

bool readHead(int fd, int32_t at, int32_t head[3]) {
    return pread(fd, head, FJK_TRACE_HEAD, at) == FJK_TRACE_HEAD;
}

enum class Room { Found, Dropped };

// Finds room for write bytes of an entry of length bytes from the current
// position: sets the position and the free-space head that will follow the
// entry.
Room findRoom(int32_t length, int32_t write) {
    const int fd = gpTRA->handle;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (lseek(fd, gpTRA->position, SEEK_SET) < 0) {
            report(" lseek error");
            return Room::Dropped;
        }
        int32_t sum = 0;
        int32_t at = gpTRA->position;
        for (;;) {
            int32_t head[3];
            if (!readHead(fd, at, head)) {
                report("read error");
                return Room::Dropped;
            }
            // A head that cannot be one of ours (the file was changed outside
            // the writer) would make the walk go round forever.
            if (head[0] < FJK_TRACE_HEAD || head[0] > gpTRA->max_size - at) {
                report("read error");
                return Room::Dropped;
            }
            sum += head[0];
            at += head[0];
            const bool end = head[1] == FJK_TRACE_END;
            // Tested before the end, because the last region may itself be large enough. For an
            // entry of 150 bytes write is 162; two old regions of 150 give a sum of 300, so 150
            // bytes stay free behind the entry.
            if (sum >= write) {
                gpTRA->free_length = sum - length;
                gpTRA->free_kind = end ? FJK_TRACE_END : FJK_TRACE_SKIP;
                return Room::Found;
            }
            if (end) {
                // Merges the tail into one free region, so that a later walk finds a valid end
                // here. At position 65400 of 65536 with write 162 the sum is only 136: the head
                // {136, END} goes to 65400 and the search restarts at 0.
                const int32_t freed[3] = {sum, FJK_TRACE_END, 0};
                if (pwrite(fd, freed, FJK_TRACE_HEAD, gpTRA->position) != FJK_TRACE_HEAD) {
                    report("write error");
                    return Room::Dropped;
                }
                gpTRA->position = 0;
                break;
            }
        }
    }
    report("not enough stor");
    return Room::Dropped;
}

}  // namespace

FJKXTRA* gpTRA = &control;
short log_level = 0;

// Truncates an existing trace. It returns 0 on failure too, so success shows only in
// gpTRA->handle, which is set after a valid first head is in the file.
int fjkxopen() {
    const int fd = open(gpTRA->path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        QRXProgTrace("     ", 1, "TRACE", "fjkxopen", "", 0, 0, __FILE__, __LINE__, " Open failed");
        return 0;
    }
    if (!gpTRA->buffer) {
        gpTRA->buffer = static_cast<char*>(std::calloc(1, static_cast<size_t>(gpTRA->buffer_size)));
        if (!gpTRA->buffer) {
            QRXProgTrace("     ", 1, "TRACE", "fjkxopen", "", 0, 0, __FILE__, __LINE__, " stor alloc err");
            close(fd);
            return 0;
        }
    }
    const int32_t first[3] = {gpTRA->max_size, FJK_TRACE_END, 0};
    if (pwrite(fd, first, FJK_TRACE_HEAD, 0) != FJK_TRACE_HEAD) {
        QRXProgTrace("     ", 1, "TRACE", "fjkxopen", "", 0, 0, __FILE__, __LINE__, "write error");
        close(fd);
        return 0;
    }
    gpTRA->handle = fd;
    gpTRA->position = 0;
    gpTRA->sequence = 0;
    return 0;
}

// Each part is stored as a 4-byte length and its bytes, behind a head of length, sequence and
// time. Parts with a null pointer or a length of 0 or less leave no mark in the file.
int fjkxtrac(char sw, const void* p1, int32_t l1, const void* p2, int32_t l2, const void* p3, int32_t l3,
             const void* p4, int32_t l4, const void* p5, int32_t l5, const void* p6, int32_t l6, const void* p7,
             int32_t l7, const void* p8, int32_t l8, const void* p9, int32_t l9, const void* p10, int32_t l10,
             const void* p11, int32_t l11) {
    const void* data[11] = {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11};
    const int32_t lengths[11] = {l1, l2, l3, l4, l5, l6, l7, l8, l9, l10, l11};
    if (sw == 0 || !tracingOn()) return 0;

    // Summed in 64 bits, since eleven 32-bit lengths could overflow an int32_t before the limit is
    // checked. Parts of 16, 10 and 100 bytes give 12 + 20 + 14 + 104 = 150.
    int64_t length = FJK_TRACE_HEAD;
    bool any = false;
    for (int i = 0; i < 11; ++i)
        if (data[i] && lengths[i] > 0) {
            length += 4 + static_cast<int64_t>(lengths[i]);
            any = true;
        }
    if (!any) return 0;
    // Counted before the entry is placed, so a dropped entry leaves a gap in the numbers. After
    // 0x7FFFFFFF the count goes on at 1.
    if (++gpTRA->sequence > 0x7FFFFFFF) gpTRA->sequence = 1;
    // Anything longer could never be placed, however much of the file is freed.
    if (length > static_cast<int64_t>(gpTRA->max_size) - 24) {
        report("not enough stor");
        return 0;
    }
    const int32_t entryLength = static_cast<int32_t>(length);
    const int32_t write = entryLength + FJK_TRACE_HEAD;
    if (gpTRA->buffer_size < write) {
        char* grown = static_cast<char*>(std::realloc(gpTRA->buffer, static_cast<size_t>(write)));
        if (!grown) {
            report(" stor alloc err");
            return 0;
        }
        gpTRA->buffer = grown;
        gpTRA->buffer_size = write;
    }

    char* out = gpTRA->buffer;
    const int32_t head[3] = {entryLength, static_cast<int32_t>(gpTRA->sequence),
                             static_cast<int32_t>(usereqs_internal::now())};
    std::memcpy(out, head, sizeof head);
    size_t at = sizeof head;
    for (int i = 0; i < 11; ++i) {
        if (!data[i] || lengths[i] <= 0) continue;
        std::memcpy(out + at, &lengths[i], 4);
        std::memcpy(out + at + 4, data[i], static_cast<size_t>(lengths[i]));
        at += 4 + static_cast<size_t>(lengths[i]);
    }

    if (findRoom(entryLength, write) != Room::Found) return 0;
    // Can only be built now, as findRoom sets both fields. Entry and free head go out in one
    // write, so the next call finds a head at the new position.
    const int32_t freeHead[3] = {gpTRA->free_length, gpTRA->free_kind, 0};
    std::memcpy(out + entryLength, freeHead, sizeof freeHead);
    gpTRA->write_length = write;
    if (lseek(gpTRA->handle, gpTRA->position, SEEK_SET) < 0) {
        report(" lseek error");
        return 0;
    }
    // The :: is needed because the local variable write hides the function.
    if (::write(gpTRA->handle, out, static_cast<size_t>(write)) != write) {
        report("write error");
        return 0;
    }
    // Moves by the entry alone, onto the free head, which the next entry overwrites. After a
    // failed write the position stays.
    gpTRA->position += entryLength;
    return 0;
}

// The first part is a 16-byte head filled with blanks: component in bytes 0 to 4, kind in 5 to 7,
// level at 11, flag at 15. The level is only recorded; log_level and sw decide whether anything is
// written.
int fjkntrac(const char* component, const char* kind, char sw, char level, char flag, const char* label1,
             const void* data1, uint16_t length1, const char* label2, const void* data2, uint16_t length2,
             const char* label3, const void* data3, uint16_t length3, const char* label4, const void* data4,
             uint16_t length4, const char* label5, const void* data5, uint16_t length5) {
    if (log_level < 3) return 0;
    char head[16];
    std::memset(head, ' ', sizeof head);
    if (component) std::memcpy(head, component, std::min<size_t>(std::strlen(component), 5));
    if (kind) {
        const size_t n = std::strlen(kind);
        if (n > 0) head[5] = kind[0];
        if (n > 1) head[6] = kind[1];
        if (n > 2) head[7] = kind[2];
    }
    head[11] = level;
    head[15] = flag;

    const char* labels[5] = {label1, label2, label3, label4, label5};
    const void* data[5] = {data1, data2, data3, data4, data5};
    const uint16_t lengths[5] = {length1, length2, length3, length4, length5};
    const void* p[10] = {};
    int32_t l[10] = {};
    for (int i = 0; i < 5; ++i) {
        // A label without data is dropped with it, while data without a label is traced alone, its
        // label slot staying null.
        if (!data[i] || lengths[i] == 0) continue;
        if (labels[i]) {
            p[2 * i] = labels[i];
            l[2 * i] = static_cast<int32_t>(std::strlen(labels[i]));
        }
        p[2 * i + 1] = data[i];
        l[2 * i + 1] = lengths[i];
    }
    return fjkxtrac(sw, head, 16, p[0], l[0], p[1], l[1], p[2], l[2], p[3], l[3], p[4], l[4], p[5], l[5], p[6],
                    l[6], p[7], l[7], p[8], l[8], p[9], l[9]);
}
