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
