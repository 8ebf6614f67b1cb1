// The trace merger: the input is up to seven trace files, each a file index
// byte, a 16-bit little-endian length and the bytes. The merger's own code
// (its source, with its state reset for each input) merges them; what it
// writes can never be more than what it read.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzzsupport.h"

#define main trcjoinrMain
#include "trcjoinr.cpp"
#undef main

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& dir = zibol::fuzz::scratchDir();
    for (const char* sub : {"Base", "API", "QMGT", "SWIFTLink", "ZBLLink", "Custom", "ExpImp"})
        std::filesystem::create_directories(dir + "/log/Traces/" + sub);
    // The merger prints its progress.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = zibol::fuzz::scratchDir();
    constexpr size_t kFiles = sizeof kTraceFiles / sizeof kTraceFiles[0];
    for (const char* name : kTraceFiles) std::remove((dir + "/log/Traces/" + name).c_str());
    size_t at = 0, read = 0;
    for (int n = 0; n < 7 && at + 3 <= size; ++n) {
        const char* name = kTraceFiles[data[at] % kFiles];
        size_t length = data[at + 1] | (data[at + 2] << 8);
        at += 3;
        if (length > size - at) length = size - at;
        zibol::fuzz::writeFile(std::string("log/Traces/") + name, data + at, length);
        read += length;
        at += length;
    }
    slots.clear();
    target = nullptr;
    // It writes its result into the current directory.
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir + "/data");
    char program[] = "trcjoinr";
    char* argv[] = {program, nullptr};
    trcjoinrMain(1, argv);
    struct stat st {};
    if (stat(kTargetFile, &st) == 0 && static_cast<size_t>(st.st_size) > read) std::abort();
    std::remove(kTargetFile);
    std::filesystem::current_path(here);
    return 0;
}
