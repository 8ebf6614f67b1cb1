// Preloaded into the processes that logsrvbench measures: counts their calls
// of fsync and fdatasync (the disk syncs of the database) in a counter in the
// file that ZIBOL_SYNC_COUNTER names, shared by every process that counts.
// With ZIBOL_SYNC_PROGRAM set, only processes of the program file of that name
// count (a test preloads it into a whole instance and counts one program).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// True unless ZIBOL_SYNC_PROGRAM names another program than this process's.
bool counted() {
    const char* only = std::getenv("ZIBOL_SYNC_PROGRAM");
    if (only == nullptr || *only == '\0') return true;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    const char* slash = std::strrchr(exe, '/');
    return std::strcmp(slash ? slash + 1 : exe, only) == 0;
}

std::atomic<uint64_t>* counter() {
    static std::atomic<uint64_t>* shared = [] () -> std::atomic<uint64_t>* {
        const char* path = std::getenv("ZIBOL_SYNC_COUNTER");
        if (path == nullptr || !counted()) return nullptr;
        int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) return nullptr;
        void* map = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        return map == MAP_FAILED ? nullptr : static_cast<std::atomic<uint64_t>*>(map);
    }();
    return shared;
}

void count() {
    if (std::atomic<uint64_t>* c = counter()) c->fetch_add(1);
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    static auto real = next<int (*)(int)>("fsync");
    count();
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static auto real = next<int (*)(int)>("fdatasync");
    count();
    return real(fd);
}
