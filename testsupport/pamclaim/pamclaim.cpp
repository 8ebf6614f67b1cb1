// Preloaded with pam_wrapper in the tests that log on through a PAM service of
// their own. pam_wrapper picks its per-process folder /tmp/pam.X by testing
// names with lstat and creating the first free one afterwards, so two
// processes that start together can pick the same folder: the second copies
// its test's PAM service over the first's, and the first to end removes the
// folder under the other, whose next logon then fails. Here the lstat of such
// a name creates the folder: a process hears that a name is free only when it
// has made the folder itself, and the mkdir that follows is answered from that.
#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

namespace {

char claimed[16];  // the folder this process made, or ""

bool isPamWrapperFolder(const char* path) {
    return strncmp(path, "/tmp/pam.", 9) == 0 && path[9] != '\0' && path[10] == '\0';
}

int realMkdir(const char* path, mode_t mode) {
    using Fn = int (*)(const char*, mode_t);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "mkdir"));
    return real(path, mode);
}

}  // namespace

extern "C" int lstat(const char* path, struct stat* st) {
    using Fn = int (*)(const char*, struct stat*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "lstat"));
    if (claimed[0] == '\0' && isPamWrapperFolder(path) && realMkdir(path, 0755) == 0) {
        strcpy(claimed, path);
        errno = ENOENT;
        return -1;
    }
    return real(path, st);
}

extern "C" int mkdir(const char* path, mode_t mode) {
    if (claimed[0] != '\0' && strcmp(path, claimed) == 0) return 0;
    return realMkdir(path, mode);
}
