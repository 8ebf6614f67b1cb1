// The user administration's in-memory detail data: the right entry with its
// three queue lists and its application list of message types, the filter of
// a category, the shadow copy that lets Cancel undo a details dialog, the
// message-type text of the database parsed into and built from an
// application list, the lookups in the control tables (the LTs offered for a
// user, the queues a right can give) and the functions the details dialogs'
// events call.
#pragma once

#include <cstdint>

#include "guikit/guikit.h"
#include "guikit/slist.h"
#include "mtypelib/mtypelib.h"

// Right kinds.
enum : int16_t { UA_KIND_PLAIN = 0, UA_KIND_QUEUES = 1, UA_KIND_MSGTYPES = 2 };

// One right definition, filled at program start; put into the update
// dialog's string lists with the right text as line.
struct RightEntry {
    int16_t right;
    int16_t kind;
    int32_t isNew;            // the user is given the right in this update
    int32_t queuesChanged;    // editedQueues are to be written
    int32_t msgTypesChanged;  // the selections of applList are to be written
    int32_t readOnly;         // approve dialog: shown, not changed
    GkSList* rightQueues;     // every queue the right can give
    GkSList* userQueues;      // the queues the user holds
    GkSList* editedQueues;    // chosen in the details dialog or from a template
    char text[41];
    APPLLIST* applList;       // kind 2 only
    APPLLIST* curAppl;
    CATLIST* curCat;
};

// The filter record of a category (16 bytes): an absent or zeroed record is no filter.
struct FilterRecord {
    int32_t apply;  // 1: the category is stored as its filter, new types included
    char filter[9];
    char rest[3];
};
static_assert(sizeof(FilterRecord) == 16);

// One node of the queue names of a right's groups: a block of 9-byte names.
struct QueueBlock {
    char* names;
    QueueBlock* next;
};

// Component numbers of a purpose text and their purpose names (1 to 7).
const char* UaPurposeName(int component);

// --- Application-list functions (0 or 8 unless said) ---
long MakeShadowList(APPLLIST* list, APPLLIST** copy);
long CopyShadowSelections(APPLLIST* shadow, APPLLIST* list);
void FreeSelections(APPLLIST* list);
void FreeShadowList(APPLLIST* list);
// 1 after an allocation failure (the walk goes on).
long SelectAllMTs(APPLLIST* list);
long SelectAllMTsInclNew(APPLLIST* list);
void DeselectAllMTs(APPLLIST* list);
void DeselectCatMTs(CATLIST* category);
long SelectFilterMTs(MTLIST* first, MTLIST* matches);
long SetInMTList(APPLLIST* list, const char* applId, const char* catId, const char* name, int includeNew,
                 const char* filter);
long SetMTListFromString(const char* text, APPLLIST* list);
// The category's message-type text (malloc'd, the caller frees), its filter
// into filter (9 bytes) and its include-new flag.
long CreateOutputString(CATLIST* category, char** text, char* filter, int16_t* includeNew);
void FreeMTListFlags(MTLIST* list);

// --- Control tables ---
// The LTs of the PRODUCTS record of "SWIFT MSG PROCESSING" into the list box:
// 0, the control-table code, or 8.
long FillEntryFieldSelectBox(GkWin listBox);
// The queues of the purpose text's pairs: 0, or 8 for a malformed text.
long BuildQueueListforRight(QueueBlock** blocks, const char* purpose, long* count);
long stGetNextPurposeInfo(char** position, char* purposeName, int* group);
long stGetNextNumber(char* text, char** end);
// Adds the names of the blocks sorted to the list and frees the blocks: 0.
long FillQueueSlist(GkSList* list, QueueBlock* blocks);
void FreeQueueBlocks(QueueBlock* blocks);

// --- List helpers of the update and the approval ---
long UtGetSelectedMsgTypes(const char* userId, APPLLIST* list);
long UtSelectAllMTDetails(RightEntry* right);
long UtSelectAllMTDetailsI(RightEntry* right);
// The user's rights list (ascending) sets the new flags; the two new lists
// get the elements of current (sorted by right number) and available.
long BuildRightSLists(const struct UserRightNode* rights, GkSList* current, GkSList* available,
                      GkSList** newCurrent, GkSList** newAvailable);

// --- Details dialogs (dialog 112: queues 11, applications 12, categories 13,
// message types 14, filter 16, "Apply Filter" 17 with the texts 18 and 19;
// dialog 117: queues 6) ---
enum : int {
    UA_DET_QUEUES = 11,
    UA_DET_APPLS = 12,
    UA_DET_CATS = 13,
    UA_DET_MTYPES = 14,
    UA_DET_FILTER = 16,
    UA_DET_APPLY = 17,
    UA_DET_APPLY_TEXT1 = 18,
    UA_DET_APPLY_TEXT2 = 19,
    UA_QDET_QUEUES = 6,
};
// Result of DetCheckFilter that stops the event.
constexpr long UA_FILTER_TOO_LONG = 20;
constexpr int UA_FILTER_MAX = 8;

long DetSetQueueListBox(GkWin listBox, RightEntry* right);
long DetSaveQueues(GkWin listBox, RightEntry* right);
long DetSelectAllQueues(GkWin listBox);
long DetDeselectAllQueues(GkWin listBox);
// The right's application list with the selections to show: its edits, all
// types for a right not held yet, else the user's stored selections.
long DetInitMsgTypes(RightEntry* right, const char* userId);
long DetSetMsgTypes(GkWin dialog, RightEntry* right);
long DetSyncApplChange(GkWin dialog, RightEntry* right);
long DetSyncCatChange(GkWin dialog, RightEntry* right);
long DetFillMTListBox(GkWin dialog, CATLIST* category);
long stDetFillCatListBox(GkWin dialog, APPLLIST* application);
long DetSaveMsgTypes(GkWin dialog, RightEntry* right);
long DetCheckFilter(GkWin dialog);
long DetSetFilterMsgTypes(GkWin dialog, RightEntry* right);
long DetSaveFilter(GkWin dialog, RightEntry* right);
void DetShowFilter(GkWin dialog, const FilterRecord* filter, const RightEntry* right);
void DetEnableFilter(GkWin dialog);
void DetDisableFilter(GkWin dialog);
long DetSelectAll(GkWin dialog, RightEntry* right);
long DetDeselectAll(GkWin dialog, RightEntry* right);
