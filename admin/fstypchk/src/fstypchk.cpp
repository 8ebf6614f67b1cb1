// fstypchk: tells the type of the file system that holds a path, as its exit
// code and, with display on, as one line. The mount is the one of the path's
// real path in the mount table (the longest mount point that holds it);
// QRX_MOUNTINFO names another mount table file (tests).
#include <sys/statfs.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fstypchk/mountinfo.h"
#include "rightsopt/rightsopt.h"

namespace {

enum { OPT_F, OPT_D };
enum { FS_NTFS = 1, FS_FAT = 2, FS_OTHER = 3 };
// A refused command line: a status that no file system type gives.
constexpr int kExitRefused = 4;

const char* const kUsage[] = {
    "Invalid parameter(s)! Use the following syntax:\n\n",
    "fstypchk -F xxx -D {+-}\n",
    "xxx specifies the path for which to check the filesystem type.\n",
    "-D  if no operator character or a '+'-operator is specified\n",
    "    the result is displayed on the screen, otherwise no\n",
    "    screen output is produced.\n",
};

const char kHelp[] =
    "Usage: fstypchk -F xxx -D {+-}\n"
    "Tells the type of the file system that holds the path xxx: the mount of its real path in\n"
    "/proc/self/mountinfo (QRX_MOUNTINFO names another file). Options begin with \"-\".\n"
    "Exit status: 1 ntfs or ntfs3, 2 msdos (plain FAT), 3 any other type (vfat, ext4, tmpfs ...)\n"
    "or a path that does not exist, 4 when the command line was refused or -F was not given.\n";

std::string slurp(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int exitCodeFor(const std::string& type) {
    if (strcasecmp(type.c_str(), "ntfs") == 0 || strcasecmp(type.c_str(), "ntfs3") == 0) return FS_NTFS;
    if (strcasecmp(type.c_str(), "msdos") == 0) return FS_FAT;
    return FS_OTHER;
}

// The mount point and type of the mount holding path; false when the path
// does not exist. With the system's own table a mount counts only when the
// kernel tells the same type for it and for the path (a cross-check against
// a mount table that changed meanwhile).
bool mountOf(const std::string& path, std::string* point, std::string* type) {
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) return false;
    const char* table = std::getenv("QRX_MOUNTINFO");
    const bool own = !table || !*table;
    const std::vector<MountEntry> mounts = ParseMountInfo(slurp(own ? "/proc/self/mountinfo" : table));
    struct statfs ofPath {};
    const bool checkable = own && statfs(real, &ofPath) == 0;
    for (size_t i : MountsHolding(mounts, real)) {
        struct statfs ofMount {};
        if (checkable && (statfs(mounts[i].mountPoint.c_str(), &ofMount) != 0 || ofMount.f_type != ofPath.f_type))
            continue;
        *point = mounts[i].mountPoint;
        *type = mounts[i].fsType;
        return true;
    }
    *point = real;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdAsksForHelp(argc, argv)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    std::vector<CmdOption> table = FstypchkOptions();
    UseCmdOptions(&table);
    if (!ParseCmdLine(argc, argv) || !(table[OPT_F].given & 1)) {
        for (const char* line : kUsage) std::fputs(line, stdout);
        std::fflush(stdout);
        std::fputs("fstypchk: the command line was refused: give -F <path> [-D {+-}]\n", stderr);
        return kExitRefused;
    }
    const std::string path = GetCmdOption(OPT_F);
    const std::string display = GetCmdOption(OPT_D);
    std::string point = path, type;
    mountOf(path, &point, &type);
    if (display.empty() || display[0] == '+')
        std::printf("\nFilesystem type of specified path '%s' is <%s>\n", point.c_str(), type.c_str());
    return exitCodeFor(type);
}
