// What the connection code needs of the instance and the manager emulation.
#pragma once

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

}  // namespace rdx::detail
