// Reading back a binary trace file in the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "usereqs/trace.h"

namespace tracetest {

inline std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Head {
    int32_t length, kind, time;
};

inline Head headAt(const std::string& file, size_t at) {
    Head h{};
    if (at + 12 <= file.size()) std::memcpy(&h, file.data() + at, 12);
    return h;
}

// Opens a fresh trace file of maximum size at path.
inline void openTrace(const std::string& path, int32_t maxSize) {
    std::snprintf(gpTRA->path, sizeof gpTRA->path, "%s", path.c_str());
    gpTRA->max_size = maxSize;
    gpTRA->handle = 0;
    fjkxopen();
}

// One entry of exactly length bytes (one area).
inline void entryOf(int32_t length, char fill = 'e') {
    std::string area(static_cast<size_t>(length - 16), fill);
    fjkxtrac('1', area.data(), static_cast<int32_t>(area.size()));
}

}  // namespace tracetest
