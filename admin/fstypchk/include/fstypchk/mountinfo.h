// The mounts of the system as /proc/self/mountinfo lists them, and the mount
// that holds a path.
#pragma once

#include <string>
#include <vector>

struct MountEntry {
    std::string mountPoint;  // unescaped ("\040" is a blank)
    std::string fsType;      // the file system type name ("ext4", "tmpfs", "vfat", "ntfs3" ...)
    std::string device;      // the device numbers "major:minor" of the file system
};

// The entries of a mountinfo text, in its order; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// Indexes of the entries whose mount point holds realPath (an absolute path
// without links), the longest mount point first; of two mounts on one point the
// later (the one on top) first.
std::vector<size_t> MountsHolding(const std::vector<MountEntry>& mounts, const std::string& realPath);
