// The certificate identification lists of a card reader row (certlists.h).
#include "certlists.h"

void storeReaderList(rdr_tab1_s& row, const char* version, const char* list) {
    char* l1 = cvList(row, 0);
    char* l2 = cvList(row, 1);
    const char* v1 = cvVersion(row, 0);
    const char* v2 = cvVersion(row, 1);
    auto put = [&](char* target, const char* v) {
        std::memcpy(target, list, CV_LIST);
        std::memcpy(target + CV_LIST, v, 3);
    };
    if (std::memcmp(version, "000", 3) == 0) {
        if (cvHasVersion(v1) && std::memcmp(v1, "000", 3) > 0) std::memcpy(l2, l1, CV_LIST_WITH_VERSION);
        put(l1, "000");
        std::memcpy(cvVersion(row, 1), "001", 3);
        return;
    }
    if (cvHasVersion(v1) && std::memcmp(v1, version, 3) > 0) {
        std::memcpy(l2, l1, CV_LIST_WITH_VERSION);
        put(l1, version);
    } else if (!cvHasVersion(v1) || std::memcmp(v1, version, 3) == 0) {
        put(l1, version);
    } else if (!cvHasVersion(v2) || std::memcmp(v2, version, 3) >= 0) {
        // List 1 holds a lower version and keeps it. List 2 takes the new
        // list under its own version, also when it held a higher one: no list
        // carries identifications under a version they were not returned for.
        put(l2, version);
    }
    // List 2 of a lower version than the new one: not stored.
}

int useb_cv_entries(const char* t, int length, int at, std::vector<std::string>* entries) {
    while (at < length) {
        while (at < length && (t[at] == '\r' || t[at] == '\n')) ++at;
        for (int blanks = 0; blanks < 65 && at < length && t[at] == ' '; ++blanks) ++at;
        if (at >= length || t[at] == '-' || length - at < 16) return 0;
        if (length - at >= 6 && std::memcmp(t + at, "PLEASE", 6) == 0) return 0;
        if (at + 16 >= length || t[at + 16] != ' ') return 8;
        entries->emplace_back(t + at, 16);
        while (at < length && t[at] != '\n') ++at;
    }
    return 0;
}

int useb_mt094_list(const char* t, int length, int from) {
    for (int p = from; p >= 0 && p + 1 < length && p < from + 256; ++p)
        if (t[p] == '\r' && t[p + 1] == '\n' && (p + 2 >= length || t[p + 2] != '.')) return p + 2;
    return -1;
}
