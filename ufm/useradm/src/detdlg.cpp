// The functions behind the events of the details dialogs: the queue list, the
// application, category and message-type lists, and the filter with its
// "Apply Filter" check box. They work on the right entry in memory; nothing
// is written to the database before the update is saved.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "uaintern.h"
#include "useradm/details.h"
#include "useradm/userdata.h"
#include "usrclss/mtypes.h"

using useradm::kMainCat;

namespace {

constexpr int kTextSize = 101;

FilterRecord* filterOf(CATLIST* c) { return static_cast<FilterRecord*>(c->filter); }

bool inList(const GkSList* list, const char* text) {
    for (int i = 0; i < xvt_slist_count(list); ++i)
        if (std::strcmp(xvt_slist_get_elt(list, i, nullptr), text) == 0) return true;
    return false;
}

// The first line's selection set to its opposite and back, which redraws the box.
void redraw(GkWin listBox) {
    if (gk_list_count(listBox) == 0) return;
    bool selected = gk_list_is_sel(listBox, 0);
    gk_list_set_sel(listBox, 0, !selected);
    gk_list_set_sel(listBox, 0, selected);
}

std::string firstSelected(GkWin listBox) {
    int line = gk_list_get_first_sel(listBox);
    if (line < 0) return "";
    char text[kTextSize] = "";
    gk_list_get_elt(listBox, line, text, sizeof text);
    return text;
}

std::string filterField(GkWin dialog) {
    char text[kTextSize] = "";
    gk_vobj_get_title(gk_win_get_ctl(dialog, UA_DET_FILTER), text, sizeof text);
    return text;
}

}  // namespace

long DetSetQueueListBox(GkWin listBox, RightEntry* right) {
    const GkSList* chosen = right->queuesChanged ? right->editedQueues : right->userQueues;
    xvt_list_clear(listBox);
    for (int i = 0; i < xvt_slist_count(right->rightQueues); ++i) {
        const char* queue = xvt_slist_get_elt(right->rightQueues, i, nullptr);
        if (!xvt_list_add(listBox, -1, queue)) {
            UA_LOG(UA_RC_ERROR, "DetSetQueueListBox", "Error in function xvt_list_add");
            return UA_RC_ERROR;
        }
        bool selected = (!right->queuesChanged && right->isNew) || inList(chosen, queue);
        if (selected && !gk_list_set_sel(listBox, i, true)) {
            UA_LOG(UA_RC_ERROR, "DetSetQueueListBox", "Error in function xvt_list_set_sel");
            return UA_RC_ERROR;
        }
    }
    redraw(listBox);
    return 0;
}

long DetSaveQueues(GkWin listBox, RightEntry* right) {
    xvt_slist_destroy(right->editedQueues);
    right->editedQueues = xvt_slist_create();
    if (!right->editedQueues) return UA_RC_ERROR;
    for (int i = 0; i < gk_list_count(listBox); ++i) {
        if (!gk_list_is_sel(listBox, i)) continue;
        char text[kTextSize] = "";
        gk_list_get_elt(listBox, i, text, sizeof text);
        if (!xvt_slist_add_at_elt(right->editedQueues, nullptr, text, 0)) return UA_RC_ERROR;
    }
    return 0;
}

long DetSelectAllQueues(GkWin listBox) {
    if (gk_list_count(listBox) > 0 && !gk_list_set_sel(listBox, -1, true)) {
        UA_MSG(UA_RC_ERROR, "DetSelectAllQueues", kMainCat, 4012);
        return UA_RC_ERROR;
    }
    return 0;
}

long DetDeselectAllQueues(GkWin listBox) {
    if (gk_list_count(listBox) > 0 && !gk_list_set_sel(listBox, -1, false)) {
        UA_MSG(UA_RC_ERROR, "DetDeselectAllQueues", kMainCat, 4013);
        return UA_RC_ERROR;
    }
    return 0;
}

long DetInitMsgTypes(RightEntry* right, const char* userId) {
    if (!right->applList) {
        long rc = QueryAllMT(&right->applList);
        if (rc != 0 || !right->applList) {
            UA_LOG(rc ? rc : UA_RC_ERROR, "DetInitMsgTypes", "Error from QueryAllMT");
            return rc ? rc : UA_RC_ERROR;
        }
    }
    if (!right->applList->title) return 0;
    if (right->msgTypesChanged && !right->readOnly) return 0;
    // The selections are read afresh each time, not added to earlier ones.
    FreeSelections(right->applList);
    if (!right->readOnly && right->isNew) return SelectAllMTs(right->applList) == 0 ? 0L : long{UA_RC_ERROR};
    return UtGetSelectedMsgTypes(userId, right->applList);
}

long stDetFillCatListBox(GkWin dialog, APPLLIST* application) {
    GkWin list = gk_win_get_ctl(dialog, UA_DET_CATS);
    xvt_list_clear(list);
    for (CATLIST* c = application ? application->first : nullptr; c; c = c->next)
        if (!xvt_list_add(list, -1, c->title ? c->title : c->id)) {
            UA_LOG(UA_RC_ERROR, "stDetFillCatListBox", "Error in function xvt_list_add");
            return UA_RC_ERROR;
        }
    return 0;
}

long DetFillMTListBox(GkWin dialog, CATLIST* category) {
    GkWin list = gk_win_get_ctl(dialog, UA_DET_MTYPES);
    xvt_list_clear(list);
    int line = 0;
    for (MTLIST* t = category ? category->first : nullptr; t; t = t->next, ++line) {
        if (!xvt_list_add(list, -1, t->name)) {
            UA_LOG(UA_RC_ERROR, "DetFillMTListBox", "Error in function xvt_list_add");
            gk_dm_error(QRXLogGetLastMsg(1));
            return UA_RC_ERROR;
        }
        if (t->selected && *t->selected == 1) gk_list_set_sel(list, line, true);
    }
    redraw(list);
    return 0;
}

void DetEnableFilter(GkWin dialog) {
    for (int id : {UA_DET_APPLY, UA_DET_APPLY_TEXT1, UA_DET_APPLY_TEXT2})
        gk_vobj_set_enabled(gk_win_get_ctl(dialog, id), true);
}

void DetDisableFilter(GkWin dialog) {
    for (int id : {UA_DET_APPLY, UA_DET_APPLY_TEXT1, UA_DET_APPLY_TEXT2})
        gk_vobj_set_enabled(gk_win_get_ctl(dialog, id), false);
}

void DetShowFilter(GkWin dialog, const FilterRecord* filter, const RightEntry* right) {
    GkWin field = gk_win_get_ctl(dialog, UA_DET_FILTER);
    gk_ctl_set_checked(gk_win_get_ctl(dialog, UA_DET_APPLY), filter && filter->apply == 1);
    char text[UA_FILTER_MAX + 1] = "";
    if (filter) std::memcpy(text, filter->filter, UA_FILTER_MAX);
    long start = 0, end = 0;
    bool hadCursor = gk_edit_get_selection(field, &start, &end);
    gk_vobj_set_title(field, text);
    if (hadCursor) gk_edit_set_selection(field, end, end);
    if (!right->readOnly && text[0] != '\0')
        DetEnableFilter(dialog);
    else
        DetDisableFilter(dialog);
}

long DetSetMsgTypes(GkWin dialog, RightEntry* right) {
    GkWin appls = gk_win_get_ctl(dialog, UA_DET_APPLS);
    xvt_list_clear(appls);
    for (APPLLIST* a = right->applList; a && a->title; a = a->next)
        if (!xvt_list_add(appls, -1, a->title)) {
            UA_LOG(UA_RC_ERROR, "DetSetMsgTypes", "Error in function xvt_list_add");
            return UA_RC_ERROR;
        }
    right->curAppl = right->applList;
    right->curCat = nullptr;
    if (!right->curAppl) return 0;
    gk_list_set_sel(appls, 0, true);
    if (stDetFillCatListBox(dialog, right->curAppl) != 0) return UA_RC_ERROR;
    right->curCat = right->curAppl->first;
    if (right->curCat) gk_list_set_sel(gk_win_get_ctl(dialog, UA_DET_CATS), 0, true);
    DetShowFilter(dialog, right->curCat ? filterOf(right->curCat) : nullptr, right);
    return DetFillMTListBox(dialog, right->curCat);
}

long DetSyncCatChange(GkWin dialog, RightEntry* right) {
    std::string title = firstSelected(gk_win_get_ctl(dialog, UA_DET_CATS));
    if (title.empty()) {
        gk_dm_error("No category was selected");
        return 0;
    }
    CATLIST* c = right->curAppl ? right->curAppl->first : nullptr;
    while (c && title != (c->title ? c->title : c->id)) c = c->next;
    if (!c) {
        gk_dm_error("Selected Category could not be determined!");
        return UA_RC_ERROR;
    }
    right->curCat = c;
    DetShowFilter(dialog, filterOf(c), right);
    long rc = DetFillMTListBox(dialog, c);
    if (rc != 0) UA_LOG(rc, "DetSyncCatChange", "Error %ld from DetFillMTListBox \n", rc);
    return rc;
}

long DetSyncApplChange(GkWin dialog, RightEntry* right) {
    std::string title = firstSelected(gk_win_get_ctl(dialog, UA_DET_APPLS));
    if (title.empty()) {
        gk_dm_error("No application was selected");
        return 0;
    }
    APPLLIST* a = right->applList;
    while (a && !(a->title && title == a->title)) a = a->next;
    if (!a) {
        gk_dm_error("Selected Application could not be determined!");
        return UA_RC_ERROR;
    }
    right->curAppl = a;
    if (stDetFillCatListBox(dialog, a) != 0) {
        UA_LOG(UA_RC_ERROR, "DetSyncApplChange", "Error in stDetFillCatListBox");
        return UA_RC_ERROR;
    }
    right->curCat = a->first;
    if (right->curCat) gk_list_set_sel(gk_win_get_ctl(dialog, UA_DET_CATS), 0, true);
    long rc = DetSyncCatChange(dialog, right);
    if (rc != 0) UA_LOG(rc, "DetSyncApplChange", "Error %ld from DetSyncCatChange \n", rc);
    return rc;
}

long DetSaveMsgTypes(GkWin dialog, RightEntry* right) {
    CATLIST* c = right->curCat;
    if (!c) return UA_RC_ERROR;
    GkWin list = gk_win_get_ctl(dialog, UA_DET_MTYPES);
    for (int i = 0; i < gk_list_count(list); ++i) {
        char name[kTextSize] = "";
        gk_list_get_elt(list, i, name, sizeof name);
        MTLIST* t = c->first;
        while (t && std::strcmp(t->name, name) != 0) t = t->next;
        if (!t) {
            UA_MSG(UA_RC_ERROR, "DetSaveMsgTypes", kMainCat, 4000);
            return UA_RC_ERROR;
        }
        if (!t->selected && !(t->selected = static_cast<int32_t*>(std::malloc(sizeof(int32_t))))) {
            UA_MSG(UA_RC_ERROR, "DetSaveMsgTypes", kMainCat, 4002);
            return UA_RC_ERROR;
        }
        *t->selected = gk_list_is_sel(list, i) ? 1 : 0;
    }
    // An explicit selection replaces the filter.
    std::free(c->filter);
    c->filter = nullptr;
    DetShowFilter(dialog, nullptr, right);
    return 0;
}

long DetCheckFilter(GkWin dialog) {
    std::string text = filterField(dialog);
    if (text.size() <= static_cast<std::size_t>(UA_FILTER_MAX)) return 0;
    char message[64];
    std::snprintf(message, sizeof message, "Maximum length of filter is %d \n", UA_FILTER_MAX);
    gk_dm_error(message);
    GkWin field = gk_win_get_ctl(dialog, UA_DET_FILTER);
    gk_vobj_set_title(field, text.substr(0, UA_FILTER_MAX).c_str());
    gk_set_focus(field);
    return UA_FILTER_TOO_LONG;
}

long DetSetFilterMsgTypes(GkWin dialog, RightEntry* right) {
    APPLLIST* a = right->curAppl;
    CATLIST* c = right->curCat;
    if (!a || !c) return UA_RC_ERROR;
    if (!c->filter && !(c->filter = std::calloc(1, sizeof(FilterRecord)))) {
        UA_MSG(UA_RC_ERROR, "DetSetFilterMsgTypes", kMainCat, 4002);
        return UA_RC_ERROR;
    }
    std::memset(c->filter, 0, sizeof(FilterRecord));
    std::string text = filterField(dialog).substr(0, UA_FILTER_MAX);
    std::memcpy(filterOf(c)->filter, text.data(), text.size());
    DetShowFilter(dialog, filterOf(c), right);
    MTLIST* matches = nullptr;
    std::string applId = a->id, catId = c->id;
    long rc = QueryFilterMT(text.data(), applId.data(), catId.data(), &matches);
    if (rc != 0) {
        char note[64];
        std::snprintf(note, sizeof note, "Error %ld from QueryFilterMT \n", rc);
        gk_dm_note(note);
        return rc;
    }
    DeselectCatMTs(c);
    rc = SelectFilterMTs(c->first, matches);
    if (rc == 0) rc = DetFillMTListBox(dialog, c);
    FreeMTListFlags(matches);
    FreeGXTMTList(matches);
    return rc;
}

long DetSaveFilter(GkWin dialog, RightEntry* right) {
    CATLIST* c = right->curCat;
    if (!c) return UA_RC_ERROR;
    bool checked = gk_ctl_is_checked(gk_win_get_ctl(dialog, UA_DET_APPLY));
    std::free(c->filter);
    c->filter = nullptr;
    if (!checked) return 0;
    c->filter = std::calloc(1, sizeof(FilterRecord));
    if (!c->filter) {
        gk_dm_error("Null malloc!\n");
        return UA_RC_ERROR;
    }
    char text[kTextSize] = "";
    if (!gk_vobj_get_title(gk_win_get_ctl(dialog, UA_DET_FILTER), text, sizeof text)) {
        UA_LOG(UA_RC_ERROR, "DetSaveFilter", "Error from function: xvt_vobj_get_title");
        return UA_RC_ERROR;
    }
    filterOf(c)->apply = 1;
    std::memcpy(filterOf(c)->filter, text, strnlen(text, UA_FILTER_MAX));
    return 0;
}

long DetSelectAll(GkWin dialog, RightEntry* right) {
    DetSelectAllQueues(gk_win_get_ctl(dialog, UA_DET_QUEUES));
    SelectAllMTs(right->applList);
    return DetSetMsgTypes(dialog, right);
}

long DetDeselectAll(GkWin dialog, RightEntry* right) {
    DetDeselectAllQueues(gk_win_get_ctl(dialog, UA_DET_QUEUES));
    DeselectAllMTs(right->applList);
    return DetSetMsgTypes(dialog, right);
}
