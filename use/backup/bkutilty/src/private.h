// Helpers shared by the sources of the library.
#pragma once

#include <sys/stat.h>

// Key backups and logs are for their owner only, whatever the umask; devices
// and other files that are not ours to change are left as they are.
inline void privateFile(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, 0600);
}
