// The list of "GXTNMTU": built from a fixed table of SWIFT message types (the
// system messages of category 0 among them) when it is asked for, and freed by
// the library itself, since its callers hold only the head.
#include "gxtnmtu/gxtnmtu.h"

#include <cstring>
#include <mutex>
#include <new>

namespace {

const char* const kTypes[] = {
    "010", "011", "012", "015", "019", "020", "021", "082", "083",
    "101", "102", "103", "104", "105", "107", "110", "111", "112", "190", "191", "192", "195", "196", "198", "199",
    "200", "201", "202", "203", "204", "205", "210", "290", "291", "292", "295", "296", "298", "299",
    "300", "304", "305", "320", "330", "340", "350", "360", "362", "390", "391", "392", "395", "396", "398", "399",
    "400", "410", "412", "416", "420", "422", "430", "450", "455", "456", "490", "491", "492", "495", "496", "499",
    "500", "502", "509", "515", "518", "540", "541", "542", "543", "544", "545", "546", "547", "548", "590", "599",
    "600", "601", "604", "605", "606", "607", "608", "690", "691", "692", "695", "696", "698", "699",
    "700", "701", "705", "707", "710", "711", "720", "721", "730", "732", "734", "740", "742", "747", "750", "752",
    "754", "756", "760", "767", "768", "769", "790", "791", "792", "795", "796", "798", "799",
    "800", "801", "802", "810", "812", "813", "820", "821", "822", "823", "824", "890", "891", "892", "895", "896",
    "899",
    "900", "910", "920", "935", "940", "941", "942", "950", "960", "961", "962", "963", "964", "965", "966", "967",
    "970", "971", "972", "973", "985", "986", "990", "991", "992", "995", "996", "998", "999",
};

std::mutex listMutex;
GXTMTNODE* handedOut = nullptr;

void freeChain(GXTMTNODE* node) {
    while (node) {
        GXTMTNODE* next = node->next;
        delete node;
        node = next;
    }
}

}  // namespace

GXTMTNODE* gxtGetMTList(void) {
    std::lock_guard lock(listMutex);
    if (handedOut) return handedOut;
    GXTMTNODE* head = nullptr;
    GXTMTNODE** tail = &head;
    for (const char* type : kTypes) {
        auto* node = new (std::nothrow) GXTMTNODE{};
        if (!node) {
            freeChain(head);
            return nullptr;
        }
        std::strncpy(node->mt, type, sizeof node->mt - 1);
        *tail = node;
        tail = &node->next;
    }
    handedOut = head;
    return head;
}

long gxtFreeMTList(void) {
    std::lock_guard lock(listMutex);
    freeChain(handedOut);
    handedOut = nullptr;
    return 0;
}
