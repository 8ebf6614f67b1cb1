// A response callback that records each code and data and answers from a
// table of the test's own, and a log callback that records each line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bkutilty/backrest.h"

namespace bktest {

struct Sent {
    uint32_t code;
    uintptr_t data;
    std::string text;  // the data as a text, for the codes that send one
};

inline std::vector<Sent>& sent() {
    static std::vector<Sent> s;
    return s;
}
inline std::map<uint32_t, uint32_t>& answers() {
    static std::map<uint32_t, uint32_t> a;
    return a;
}
inline std::vector<std::string>& logged() {
    static std::vector<std::string> l;
    return l;
}

inline bool textData(uint32_t code) {
    switch (code) {
        case BK_NO_FILE_NAME: case BK_PREAG_EXISTS: case BK_DATE_BEFORE_TODAY: case BK_FILE_MISSING:
        case BK_BAD_FILE_KMA: case BK_BAD_KMA: case BK_SAME_REMOVABLE: case BK_ASK_MKDIR: case BK_ASK_OVERWRITE:
        case BK_ASK_DELETE_KMA: case BK_PROGRESS_RECORD: case BK_ASK_CLEAR_KEYS:
            return true;
        default:
            return false;
    }
}

inline uint32_t respond(uint32_t code, uintptr_t data) {
    sent().push_back({code, data, textData(code) && data ? reinterpret_cast<const char*>(data) : ""});
    auto it = answers().find(code);
    return it == answers().end() ? BK_ANS_OK : it->second;
}

inline void logLine(const char* line) { logged().emplace_back(line); }

inline std::vector<uint32_t> codes() {
    std::vector<uint32_t> out;
    for (const Sent& s : sent()) out.push_back(s.code);
    return out;
}

inline void reset() {
    sent().clear();
    answers().clear();
    logged().clear();
}

}  // namespace bktest
