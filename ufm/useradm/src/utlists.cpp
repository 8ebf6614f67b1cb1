// List helpers of the update and the approval: a user's stored message-type
// selections read into an application list, all message types of a right
// selected, and the update dialog's right lists sorted and marked new.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "uaintern.h"
#include "useradm/details.h"
#include "useradm/userdata.h"
#include "usrclss/mtypes.h"

// Turns stored rights data into the lists that a caller shows and edits. A user's message-type
// text is fetched into a buffer and parsed into the caller's application list, a right's
// application list is built when absent before its types are selected, and two right lists are
// rebuilt in the order of the right numbers. The functions share no state and answer with a return
// code. An empty stored text counts as success and leaves the caller's list as it was passed in.
long UtGetSelectedMsgTypes(const char* userId, APPLLIST* list) {
    long size = 2000;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    long rc = SqlGetMessageTypesSD(userId, buffer.data(), &size);
    // The first call doubles as a size query: when 2000 bytes are too few, size is taken as the
    // length needed and the call is repeated once. A second refusal ends in the error branch
    // below.
    if (rc == UA_RC_TOO_SMALL) {
        buffer.assign(static_cast<std::size_t>(size), '\0');
        rc = SqlGetMessageTypesSD(userId, buffer.data(), &size);
    }
    if (rc != 0) {
        QRXProgTrace(useradm::kComponent, 1, useradm::kModule, "UtGetSelectedMsgTypes", "SqlGetMessageTypesSD",
                     static_cast<int>(rc), 0, __FILE__, __LINE__, "Error in function SqlGetMessageTypesSD");
        gk_dm_error(QRXLogGetLastMsg(1));
        return rc;
    }
    if (size == 0 || buffer[0] == '\0') return 0;
    return SetMTListFromString(buffer.data(), list);
}

namespace {

// The list is built on first use and stays in the right, so a later call changes the selections of
// that same list.
long selectAll(RightEntry* right, long (*select)(APPLLIST*)) {
    if (!right->applList) {
        long rc = QueryAllMT(&right->applList);
        if (rc != 0) {
            UA_LOG(rc, "UtSelectAllMTDetails", "QueryAllMT returned rc <%ld> ", rc);
            return rc;
        }
    }
    if (!right->applList) {
        UA_LOG(0, "UtSelectAllMTDetails", "ApplList returned is NULL");
        return 0;
    }
    select(right->applList);
    return 0;
}

}  // namespace

long UtSelectAllMTDetails(RightEntry* right) { return selectAll(right, SelectAllMTs); }

long UtSelectAllMTDetailsI(RightEntry* right) { return selectAll(right, SelectAllMTsInclNew); }

long BuildRightSLists(const UserRightNode* rights, GkSList* current, GkSList* available, GkSList** newCurrent,
                      GkSList** newAvailable) {
    *newCurrent = xvt_slist_create();
    *newAvailable = xvt_slist_create();
    if (!*newCurrent || !*newAvailable) {
        UA_LOG(UA_RC_ERROR, "BuildRightSLists", "Error from function : xvt_slist_create");
        xvt_slist_destroy(*newCurrent);
        xvt_slist_destroy(*newAvailable);
        *newCurrent = *newAvailable = nullptr;
        return UA_RC_ERROR;
    }
    auto held = [rights](int16_t number) {
        for (const UserRightNode* n = rights; n; n = n->next)
            if (n->right == number) return true;
        return false;
    };
    long result = 0;
    auto transfer = [&](GkSList* from, GkSList* to) {
        struct Element {
            std::string text;
            RightEntry* entry;
        };
        std::vector<Element> elements;
        for (GkSListElt* e = xvt_slist_get_first(from); e; e = xvt_slist_get_next(from, e)) {
            long data = 0;
            const char* text = xvt_slist_get(from, e, &data);
            if (!text || !data) {
                UA_LOG(UA_RC_ERROR, "BuildRightSLists", "Error from function : xvt_slist_get : element is NULL");
                result = UA_RC_ERROR;
                // A bad element is skipped and the rest still go over, so with UA_RC_ERROR from
                // here both new lists exist and remain the caller's to destroy.
                continue;
            }
            elements.push_back({text, reinterpret_cast<RightEntry*>(data)});
        }
        // Numbers decide, not texts: 402 comes before 1234, though "R1234" sorts before "R402".
        // Equal numbers keep their order.
        std::stable_sort(elements.begin(), elements.end(),
                         [](const Element& a, const Element& b) { return a.entry->right < b.entry->right; });
        for (const Element& e : elements) {
            // The entry is shared with the source list, so the flag changes there too.
            e.entry->isNew = held(e.entry->right) ? 0 : 1;
            if (!xvt_slist_add_at_elt(to, nullptr, e.text.c_str(), reinterpret_cast<long>(e.entry)))
                result = UA_RC_ERROR;
        }
    };
    transfer(current, *newCurrent);
    transfer(available, *newAvailable);
    return result;
}
