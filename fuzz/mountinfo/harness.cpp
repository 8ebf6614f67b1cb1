// The mount table of the file system tool: the input is a mountinfo text;
// every mount found is absolute, and the mounts that hold a path hold it.
#include <cstdlib>
#include <string>

#include "fstypchk/mountinfo.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto mounts = ParseMountInfo(text);
    for (const MountEntry& m : mounts)
        if (m.mountPoint.empty() || m.mountPoint[0] != '/') std::abort();
    for (const char* path : {"/", "/data/x", "/tmp"})
        for (size_t i : MountsHolding(mounts, path)) {
            const std::string& p = mounts[i].mountPoint;
            if (p != "/" && std::string(path).compare(0, p.size(), p) != 0) std::abort();
        }
    zibol::fuzz::use(mounts.size());
    return 0;
}
