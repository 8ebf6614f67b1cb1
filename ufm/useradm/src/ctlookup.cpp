// Lookups of the user administration in the control tables: the LTs offered
// for a user (the PRODUCTS record of "SWIFT MSG PROCESSING") and the queues a
// right can give, from the pairs of component and group numbers of the
// right's purpose text.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ctltabls/ctltabls.h"
#include "osfacet/msgcat.h"
#include "uaintern.h"
#include "useradm/details.h"
#include "useradm/userdata.h"

using useradm::kMainCat;

namespace {

constexpr char kSwiftPurpose[] = "SWIFT MSG PROCESSING";
constexpr std::size_t kNameSlot = 9;
constexpr int kLtFields = 16;
constexpr int kMaxNumber = 99;

}  // namespace

const char* UaPurposeName(int component) {
    static const char* const names[] = {"ZIBOL BASE", "SWIFT MSG PROCESSING", "RERID AVOD", "ZIBOL LINK",
                                        "TELEX LINK", "TELEX MSG PROCESSING", "ZOV"};
    return component >= 1 && component <= 7 ? names[component - 1] : nullptr;
}

long FillEntryFieldSelectBox(GkWin listBox) {
    BTProductRec record{};
    RCODES rc{};
    uint16_t code = BTAccess(TID_PRODUCTS, &record, BT_KEY_PURPOSE, kSwiftPurpose, &rc);
    if (code != 0) {
        UA_LOG(code, "FillEntryFieldSelectBox", "Error by function 'BTAccess(TID_PRODUCTS)'; rc=%d, code=%d",
               static_cast<int>(code), static_cast<int>(rc.code));
        UA_MSG(code, "FillEntryFieldSelectBox", kMainCat, 4000);
        gk_dm_error(QRXLogGetLastMsg(1));
        return code;
    }
    xvt_list_clear(listBox);
    for (int i = 0; i < kLtFields; ++i) {
        char lt[sizeof record.area.swift.tid[i] + 1] = "";
        std::memcpy(lt, record.area.swift.tid[i], sizeof record.area.swift.tid[i]);
        if (lt[0] == '\0') break;
        if (!xvt_list_add(listBox, -1, lt)) return UA_RC_ERROR;
    }
    return 0;
}

long stGetNextNumber(char* text, char** end) {
    char* p = text;
    while (*p == ' ') ++p;
    if (*p == '\0') return -1;
    char* q = p;
    while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
    if (*q != ' ' && *q != '\0') {
        UA_LOG(UA_RC_ERROR, "stGetNextNumber", "QRX_ERROR: blank or EOL expected %c ", *q);
        return 0;
    }
    bool atEnd = *q == '\0';
    *q = '\0';
    // Digits beyond two can only be an error: no need to convert them all.
    if (q - p > 2 || q == p) {
        if (q != p) UA_LOG(UA_RC_ERROR, "stGetNextNumber", "QRX_ERROR: Digit greater than 99");
        return 0;
    }
    long value = std::strtol(p, nullptr, 10);
    if (value > kMaxNumber) {
        UA_LOG(UA_RC_ERROR, "stGetNextNumber", "QRX_ERROR: Digit greater than 99");
        return 0;
    }
    *end = atEnd ? q : q + 1;
    return value;
}

long stGetNextPurposeInfo(char** position, char* purposeName, int* group) {
    char* end = nullptr;
    long first = stGetNextNumber(*position, &end);
    if (first == -1) return -1;
    if (first == 0) {
        UA_LOG(UA_RC_ERROR, "stGetNextPurposeInfo", "QRX_ERROR: first number  li= %d", static_cast<int>(first));
        return UA_RC_ERROR;
    }
    if (*end == '\0') {
        UA_LOG(UA_RC_ERROR, "stGetNextPurposeInfo", "QRX_ERROR: second number expected");
        return UA_RC_ERROR;
    }
    char* end2 = nullptr;
    long second = stGetNextNumber(end, &end2);
    if (second == 0 || second == -1) {
        UA_LOG(UA_RC_ERROR, "stGetNextPurposeInfo", "QRX_ERROR: second number  li= %d", static_cast<int>(second));
        return UA_RC_ERROR;
    }
    // Components 8 to 99 have no purpose: malformed like the other faults.
    const char* name = UaPurposeName(static_cast<int>(first));
    if (!name) {
        UA_LOG(UA_RC_ERROR, "stGetNextPurposeInfo", "QRX_ERROR: first number  li= %d", static_cast<int>(first));
        return UA_RC_ERROR;
    }
    *group = static_cast<int>(second);
    *position = end2;
    std::strcpy(purposeName, name);
    return 0;
}

void FreeQueueBlocks(QueueBlock* blocks) {
    while (blocks) {
        QueueBlock* next = blocks->next;
        std::free(blocks->names);
        std::free(blocks);
        blocks = next;
    }
}

long BuildQueueListforRight(QueueBlock** blocks, const char* purpose, long* count) {
    *count = 0;
    *blocks = static_cast<QueueBlock*>(std::calloc(1, sizeof(QueueBlock)));
    if (!*blocks) return UA_RC_ERROR;
    // The numbers are cut off in place: the parse works on a copy.
    std::vector<char> text(purpose ? purpose : "", (purpose ? purpose : "") + std::strlen(purpose ? purpose : "") + 1);
    char* position = text.data();
    QueueBlock* tail = nullptr;
    while (true) {
        char name[40] = "";
        int group = 0;
        long rc = stGetNextPurposeInfo(&position, name, &group);
        if (rc == -1) return 0;
        if (rc != 0) return UA_RC_ERROR;
        uint16_t n = 0;
        RCODES codes{};
        uint16_t code = BTGetGroupQCount(name, static_cast<uint16_t>(group), &n, &codes);
        if (code != 0) {
            UA_LOG(code, "BuildQueueListforRight", "Error BTGetGroupQCount rc=%d Compid=%s Puid=%d",
                   static_cast<int>(code), name, group);
            continue;
        }
        if (n == 0) continue;
        QueueBlock* node = tail ? static_cast<QueueBlock*>(std::calloc(1, sizeof(QueueBlock))) : *blocks;
        char* names = static_cast<char*>(std::calloc(kNameSlot * n + 1, 1));
        if (!node || !names) {
            if (node != *blocks) std::free(node);
            std::free(names);
            UA_MSG(UA_RC_ERROR, "BuildQueueListforRight", kMainCat, 4002);
            return UA_RC_ERROR;
        }
        node->names = names;
        if (tail) tail->next = node;
        tail = node;
        uint16_t got = n;
        code = BTGetGroupList(name, static_cast<uint16_t>(group), &got, names, &codes);
        if (code != 0) {
            UA_LOG(code, "BuildQueueListforRight", "Error BTGetGroupList rc=%d Compid=%s Puid=%d",
                   static_cast<int>(code), name, group);
            std::memset(names, 0, kNameSlot * n + 1);
            continue;
        }
        // No more names than the block holds, whatever the table answers.
        *count += got < n ? got : n;
    }
}

long FillQueueSlist(GkSList* list, QueueBlock* blocks) {
    for (QueueBlock* b = blocks; b; b = b->next) {
        for (const char* slot = b->names; slot && *slot; slot += kNameSlot) {
            std::string name(slot, strnlen(slot, kNameSlot - 1));
            name = useradm::trimmed(name);
            if (!name.empty()) xvt_slist_add_sorted(list, name.c_str(), 0, true, true);
        }
    }
    FreeQueueBlocks(blocks);
    return 0;
}
