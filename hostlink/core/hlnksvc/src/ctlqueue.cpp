// The host link control queue: the first queue of the first group of the
// "ZIBOL LINK" purpose.
#include <cstdio>
#include <cstring>

#include "ctltabls/ctltabls.h"
#include "hlnksvc/hlnksvc.h"

int32_t GetControlQueue(char* name) {
    // The table call writes every queue of the group, up to its 50, so the
    // list has room for all of them even though only the first is used.
    char names[50 * 9];
    std::memset(names, 0, sizeof names);
    uint16_t count = 0;
    RCODES rc{};
    name[0] = '\0';
    uint16_t r = BTGetGroupList("ZIBOL LINK", 1, &count, names, &rc);
    if (r != 0) {
        char text[200];
        std::snprintf(text, sizeof text, "BTGetGroupList(), rc=%u, RCODES=%d,%d,%d,%d,%d,%d", r, rc.code, rc.detail1,
                      rc.detail2, rc.detail3, rc.detail4, rc.detail5);
        WritePlog(1, "GetControlQueue", 8107, r, text);
        return 8;
    }
    if (count > 0) {
        std::memcpy(name, names, 8);
        name[8] = '\0';
        for (int i = 7; i >= 0 && name[i] == ' '; --i) name[i] = '\0';
    }
    if (name[0] == '\0') {
        WritePlog(1, "GetControlQueue", 8050, 4, "retrieve control queue; control queue is empty");
        return 4;
    }
    return 0;
}
