// What the connection code needs of the instance and the manager emulation.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "rdx/fault.h"

namespace rdx::detail {

// The instance directory, made (mode 02770) when missing.
int32_t ensureInstanceDirectory(std::string* dir);

// A file or folder that root makes for the instance (fd open on path) is
// handed to the owner and group of the folder it lies in, the service
// account's, so that the services can write it; false when that failed.
bool giveToFolderOwner(int fd, const std::string& path);

bool managerStopped(const std::string& dir);
bool restartNeeded(const std::string& dir, const std::string& alias);
int32_t clearRestartNeeded(const std::string& dir, const std::string& alias);
// True (with the code) when a forced answer is set for the call; uses it up.
bool takeFault(fault::Call call, int32_t* code);
// Follows the forced answers armed in the instance directory dir from now
// on, so that takeFault finds a call with none armed without looking for its
// file. Called at each connect, which also notices an instance made anew.
void watchFaults(const std::string& dir);

// One 64-bit word shared by every process of the instance: a file of the
// instance directory mapped into memory. Used with atomic operations only.
class SharedWord {
public:
    enum class Open { ReadOnly, ReadWrite, Create };
    SharedWord() = default;
    ~SharedWord();
    SharedWord(const SharedWord&) = delete;
    SharedWord& operator=(const SharedWord&) = delete;

    // Maps the word of path (Create: made, zero, when missing; a file that
    // root makes goes to the folder's owner); false with errno when the file
    // cannot be opened or mapped (ENODATA: read-only and shorter than a word).
    bool map(const std::string& path, Open how);
    void unmap();
    bool mapped() const { return word_ != nullptr; }
    std::atomic_ref<int64_t> value() const { return std::atomic_ref<int64_t>(*word_); }
    // path names the mapped file (and not one made anew in its place).
    bool isFile(const std::string& path) const;

private:
    int64_t* word_ = nullptr;
    int fd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};
static_assert(std::atomic_ref<int64_t>::is_always_lock_free, "the word is shared between processes");

}  // namespace rdx::detail
