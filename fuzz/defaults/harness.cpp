// The defaults file reader and writer: the input is the file. A tree it reads is
// written and read back, which must give the same entries (the label is
// written as it stands, so its blanks may go).
#include <cstdio>
#include <cstdlib>

#include "deftree.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::scratchDir();  // the reader's syntax errors go to the private log folder
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : std::tmpfile();
    if (!file) return 0;
    profilib::DefRoot root;
    int reason = 0;
    const int rc = profilib::parseDefaults(file, root, "/home/fuzz/", &reason);
    std::fclose(file);
    if (rc != 0) return 0;
    const std::string written = profilib::formatDefaults(root);
    std::FILE* again = fmemopen(const_cast<char*>(written.data()), written.size(), "r");
    profilib::DefRoot reread;
    if (profilib::parseDefaults(again, reread, "/home/fuzz/", &reason) != 0) std::abort();
    reread.label = root.label;
    if (profilib::formatDefaults(reread) != written) std::abort();
    std::fclose(again);
    return 0;
}
