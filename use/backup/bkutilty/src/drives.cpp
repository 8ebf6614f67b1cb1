// The drive of a path on Linux: the mount that holds it, from the mount table,
// classified by its file system and the removable flag of its block device;
// directories listed in QRX_REMOVABLE_MEDIA count as removable media (with a
// capacity: a diskette whose free space is its capacity less its files).
#include "bkutilty/bkfiles.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fstypchk/mountinfo.h"
#include "osfacet/osutil.h"

namespace {

namespace fs = std::filesystem;

// The sources of the mount table and the device flags, shared by the whole process.
// fSetDriveSources replaces them, and a null argument there restores the default.
std::string mountinfoPath = "/proc/self/mountinfo";
std::string sysfsRoot = "/sys";

// One entry of QRX_REMOVABLE_MEDIA. bytes has a meaning only while sized is true.
struct Medium {
    std::string dir;
    bool sized = false;
    uint64_t bytes = 0;
};

// The path made absolute with its existing part resolved (links followed);
// the missing rest is appended as written.
std::string resolved(const char* path) {
    // An empty result stands for a path that cannot be resolved, and the callers test for it.
    if (!path || !*path) return "";
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) return "";
    fs::path rest;
    // Climbs until a part exists and collects the names passed on the way. If /a is a link to /b,
    // then /a/new, not yet created, comes out beneath /b, so a file still to be written is
    // assigned to the right drive. The comparison with the parent ends the climb at the root.
    while (!p.empty() && !fs::exists(p, ec)) {
        rest = p.filename() / rest;
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    fs::path base = fs::canonical(p, ec);
    if (ec) base = p;
    return (rest.empty() ? base : base / rest).lexically_normal().string();
}

// A plain prefix test is not enough: "/mnt/usb" must not hold "/mnt/usb2/x", where the character
// after the prefix is '2' and not '/'. The root needs its own case because it already ends in the
// slash.
bool under(const std::string& path, const std::string& dir) {
    if (dir == "/") return !path.empty() && path[0] == '/';
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

// Entries are separated by ':' and may carry a capacity after a comma: "/media/a,1440000:/media/b"
// gives a sized medium and an unsized one. The environment is read on each call, so nothing is
// cached here.
std::vector<Medium> media() {
    std::vector<Medium> out;
    const char* setting = std::getenv("QRX_REMOVABLE_MEDIA");
    if (!setting) return out;
    std::stringstream list(setting);
    std::string entry;
    while (std::getline(list, entry, ':')) {
        if (entry.empty()) continue;
        Medium m;
        const size_t comma = entry.find(',');
        m.dir = entry.substr(0, comma);
        if (comma != std::string::npos) {
            char* end = nullptr;
            const unsigned long long bytes = std::strtoull(entry.c_str() + comma + 1, &end, 10);
            // The capacity counts only if the digits run to the end of the entry. With "1440k" the
            // directory is still a removable medium, but without a size.
            m.sized = end && *end == '\0' && end != entry.c_str() + comma + 1;
            m.bytes = bytes;
        }
        m.dir = resolved(m.dir.c_str());
        if (!m.dir.empty()) out.push_back(m);
    }
    return out;
}

// The first entry that holds the path wins, so a nested directory has to be listed before its
// parent. The pointer refers into list, which must outlive it.
const Medium* mediumOf(const std::string& path, const std::vector<Medium>& list) {
    for (const Medium& m : list)
        if (under(path, m.dir)) return &m;
    return nullptr;
}

// The mount of longest mount point that holds path (the one on top).
bool mountOf(const std::string& path, MountEntry* found) {
    std::ifstream in(mountinfoPath);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto mounts = ParseMountInfo(text);
    const auto holding = MountsHolding(mounts, path);
    if (holding.empty()) return false;
    *found = mounts[holding.front()];
    return true;
}

// A file that is missing or unreadable counts as not set.
bool flagSet(const std::string& file) {
    std::ifstream in(file);
    std::string value;
    return in >> value && value == "1";
}

// The sysfs entry of a partition has no removable file of its own; the flag belongs to the disk,
// one directory up, so both places are asked.
bool removableDevice(const std::string& device) {
    const std::string dir = sysfsRoot + "/dev/block/" + device;
    return flagSet(dir + "/removable") || flagSet(dir + "/../removable");
}

// The file system name decides first and has to match exactly. The block device is asked for the
// remaining names, and one without a removable flag is reported as fixed.
uint32_t systemType(const MountEntry& m) {
    static const char* const remote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "fuse.sshfs"};
    static const char* const cd[] = {"iso9660", "udf"};
    static const char* const ram[] = {"tmpfs", "ramfs"};
    for (const char* t : remote)
        if (m.fsType == t) return BK_OS_DRIVE_REMOTE;
    for (const char* t : cd)
        if (m.fsType == t) return BK_OS_DRIVE_CDROM;
    for (const char* t : ram)
        if (m.fsType == t) return BK_OS_DRIVE_RAMDISK;
    return removableDevice(m.device) ? BK_OS_DRIVE_REMOVABLE : BK_OS_DRIVE_FIXED;
}

// Adds the lengths of the files and not the blocks they occupy. A failure of the walk itself ends
// it with the sum reached so far.
uint64_t filesBytes(const std::string& dir) {
    uint64_t sum = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2)) sum += it->file_size(e2);
    }
    return sum;
}

}  // namespace

void fSetDriveSources(const char* mountinfo, const char* sysfs) {
    mountinfoPath = mountinfo ? mountinfo : "/proc/self/mountinfo";
    sysfsRoot = sysfs ? sysfs : "/sys";
}

// A listed medium takes precedence over the mount table, so a directory on a fixed disk can be
// reported as removable. BK_OS_DRIVE_NO_ROOT remains when the path cannot be resolved or no mount
// holds it.
int32_t fIsDriveFloppy(const char* path, uint32_t* osType) {
    const std::string p = resolved(path);
    uint32_t type = BK_OS_DRIVE_NO_ROOT;
    MountEntry m;
    if (!p.empty()) {
        if (mediumOf(p, media())) type = BK_OS_DRIVE_REMOVABLE;
        else if (mountOf(p, &m)) type = systemType(m);
    }
    if (osType) *osType = type;
    if (type == BK_OS_DRIVE_REMOVABLE) return BK_DRIVE_REMOVABLE;
    // Relies on the numeric order of the BK_OS_DRIVE_ constants, which is why the removable type
    // is tested on its own before.
    if (type >= BK_OS_DRIVE_FIXED) return BK_DRIVE_FIXED;
    return BK_DRIVE_NONE;
}

std::string fDriveOf(const char* path) {
    const std::string p = resolved(path);
    if (p.empty()) return "";
    // Kept in a variable because mediumOf returns a pointer into it that is still read on the next
    // line.
    const auto list = media();
    if (const Medium* m = mediumOf(p, list)) return m->dir;
    MountEntry mount;
    return mountOf(p, &mount) ? mount.mountPoint : "";
}

int32_t fFreeDiskSpace(const char* path, uint64_t* bytes) {
    const std::string p = resolved(path);
    if (p.empty()) return BK_RC_NO_DISK_SPACE;
    const auto list = media();
    // With a capacity of 1440000 and files of 400000 bytes, 1040000 are free. Files that reach or
    // exceed the capacity give 0, since the unsigned difference would wrap to a huge number. A
    // medium without a size is measured through its file system below.
    if (const Medium* m = mediumOf(p, list); m && m->sized) {
        const uint64_t used = filesBytes(m->dir);
        *bytes = used >= m->bytes ? 0 : m->bytes - used;
        return 0;
    }
    // The nearest directory of the path that exists.
    std::error_code ec;
    // The target may not exist yet, so the space is asked for the closest directory above it.
    fs::path dir(p);
    while (!dir.empty() && !fs::is_directory(dir, ec) && dir != dir.parent_path()) dir = dir.parent_path();
    std::string root = dir.string();
    unsigned long freeBytes = 0;
    if (OsGetDiskSpace(root.data(), &freeBytes) != 0) return BK_RC_NO_DISK_SPACE;
    *bytes = freeBytes;
    return 0;
}
