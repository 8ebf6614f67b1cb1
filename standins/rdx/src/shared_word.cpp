// A 64-bit word in a file of the instance directory, mapped shared into every
// process that uses it: read and changed with atomic operations, it needs no
// file lock and no call into the kernel per use, and it stays one word for
// parent and child after fork, since the mapping is the file's own pages.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "instance_internal.h"

namespace rdx::detail {

SharedWord::~SharedWord() { unmap(); }

void SharedWord::unmap() {
    if (word_) ::munmap(word_, sizeof(int64_t));
    if (fd_ >= 0) ::close(fd_);
    word_ = nullptr;
    fd_ = -1;
}

bool SharedWord::map(const std::string& path, Open how) {
    unmap();
    const int access = how == Open::ReadOnly ? O_RDONLY : O_RDWR;
    const int create = how == Open::Create ? O_CREAT : 0;
    int fd = ::open(path.c_str(), access | create | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (fd < 0) return false;
    struct stat sb;
    if (::fstat(fd, &sb) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    if (sb.st_size < static_cast<off_t>(sizeof(int64_t))) {
        // A file just made: its word is zero. The space is taken now, where a
        // full disk gives an answer (a page of a hole written through the
        // mapping would fault instead); what another process that made the
        // file at once has written stays.
        int e = how == Open::ReadOnly ? ENODATA : ::posix_fallocate(fd, 0, sizeof(int64_t));
        if (e != 0) {
            ::close(fd);
            errno = e;
            return false;
        }
        giveToFolderOwner(fd, path);
    }
    const int prot = how == Open::ReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    void* p = ::mmap(nullptr, sizeof(int64_t), prot, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    word_ = static_cast<int64_t*>(p);
    fd_ = fd;
    dev_ = sb.st_dev;
    ino_ = sb.st_ino;
    return true;
}

bool SharedWord::isFile(const std::string& path) const {
    struct stat sb;
    return word_ && ::stat(path.c_str(), &sb) == 0 && sb.st_dev == dev_ && sb.st_ino == ino_;
}

}  // namespace rdx::detail
