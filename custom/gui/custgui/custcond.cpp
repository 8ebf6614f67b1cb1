// The routing conditions of the customizer: the dialogs "Message Routing
// Definitions" (141), "Message Routing Conditions" (142), "Get Routing
// Definition" (143) and "Select Routing Definition" (144), and the list of
// pending audit texts that the Conditions dialog writes at its OK. The changes
// go straight into the routing table of the second area; each dialog that
// took a copy of the table puts it back at Cancel.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "basetool/fixedtext.h"
#include "ctltabls/ctltabls.h"
#include "custgui.h"
#include "fnctrace/fnctrace.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"

namespace {

constexpr char kComponent[] = "CUSTM";
// cancelDefinitions asks its question when the caller's dirty flag holds DIRTY_CHANGED, and a
// finished Cancel sets it back to DIRTY_CLEAN.
enum : int16_t { DIRTY_CLEAN = 6, DIRTY_CHANGED = 7 };
enum : int { CTL_OK = 1, CTL_CANCEL = 2, CTL_HELP = 3 };
constexpr char kValueTemplate[] = "llllllllll";

// A fixed-width field that is full has no terminating zero, so the length is limited by width:
// eight characters in an eight-byte field come back as all eight.
std::string fieldText(const char* f, size_t width) { return std::string(f, strnlen(f, width)); }

// The whole field is cleared first, so that no bytes of a longer earlier name stay behind a
// shorter one.
void copyName(char* to, size_t width, const std::string& name) {
    memset(to, 0, width);
    CopyFixedText(to, width, name);
}

// buf starts empty, so a control without text gives "". The buffer has room for 100 characters and
// the terminating zero.
std::string ctlText(GkWin dialog, int id) {
    char buf[101] = "";
    gk_vobj_get_title(gk_win_get_ctl(dialog, id), buf, sizeof buf);
    return buf;
}

// Gives "" when nothing is selected. That differs from " ", the blank line that the field and
// operator boxes offer for "no choice"; callers compare with " " for that case.
std::string selText(GkWin ctl) {
    char buf[101] = "";
    return gk_list_get_sel_text(ctl, buf, sizeof buf) != nullptr ? buf : "";
}

void enable(GkWin dialog, std::initializer_list<int> ids, bool on) {
    for (int id : ids) gk_vobj_set_enabled(gk_win_get_ctl(dialog, id), on);
}

// Selects text in a list, adding it first when it is missing: a target that
// no target list offers (ZBMERROR, a queue of a system group) stays as it is
// unless the user picks another one.
void selectTarget(GkWin list, const std::string& text) {
    // An empty text leaves the selection of the list as it was.
    if (text.empty()) return;
    if (gk_list_set_sel_text(list, text.c_str(), 0) >= 0) return;
    xvt_list_add(list, 0, text.c_str());
    gk_list_set_sel(list, 0, true);
}

// The table as it is: the header and count + 1 records.
std::vector<RTR_ROUTE_STRU> saveTable() {
    // Record 0 is the header, so the copy holds count + 1 elements and carries the count along
    // with the records.
    return std::vector<RTR_ROUTE_STRU>(CustRouteTable, CustRouteTable + RTR_Count() + 1);
}

// Clears as many records as the table has now before the copy goes back, so that records added
// since then do not remain behind the shorter table. Saved with 5 records and grown to 8, records
// 0..8 are cleared and 0..5 are filled again, the header with the old count among them.
void restoreTable(const std::vector<RTR_ROUTE_STRU>& saved) {
    memset(CustRouteTable, 0, sizeof(RTR_ROUTE_STRU) * static_cast<size_t>(RTR_Count() + 1));
    std::copy(saved.begin(), saved.end(), CustRouteTable);
}

// A new condition record of queue: target "ZBMERROR", every condition empty,
// "EXIT" as further routing.
RTR_ROUTE_STRU emptyCondition(uint16_t group) {
    RTR_ROUTE_STRU r{};
    r.group = group;
    copyName(r.sourceQueue, sizeof r.sourceQueue, "0");
    copyName(r.targetQueue, sizeof r.targetQueue, "ZBMERROR");
    // Connector 3 ends the chain of conditions: RTR_StoreCondition requires nothing from the rows
    // after it.
    for (int k = 0; k < 3; ++k) r.cond[k].connector = 3;
    copyName(r.furtherRouting, sizeof r.furtherRouting, "EXIT");
    return r;
}

// The count is kept as decimal text in the sourceQueue field of the header record, so each change
// of the number of records has to go through that text.
void setCount(int n) {
    copyName(CustRouteTable[0].sourceQueue, sizeof CustRouteTable[0].sourceQueue, std::to_string(n));
}

// Puts record after index (index + 1 becomes the record), the records after
// it moving up by one.
void insertAfter(int index, const RTR_ROUTE_STRU& record) {
    // With 5 records and index 2, records 3..5 move to 4..6, the new one becomes 3 and the count
    // 6. With index equal to the count nothing moves and the record is appended. There is no check
    // for room here; callers ask full() first.
    const int n = RTR_Count();
    // record may refer to the table entry at index itself, as in RTR_CopyCondition, because the
    // move starts behind it. A reference to a later entry would show other contents after the
    // move.
    memmove(&CustRouteTable[index + 2], &CustRouteTable[index + 1],
            sizeof(RTR_ROUTE_STRU) * static_cast<size_t>(n - index));
    CustRouteTable[index + 1] = record;
    setCount(n + 1);
}

// RTR_BuildText adds to the text it is given, so it starts from an empty one here;
// RTR_StoreCondition starts from its audit prefix instead.
std::string readable(int index, const std::string& queue) {
    std::string text;
    RTR_BuildText(index, &text, queue.c_str());
    return text;
}

// What dialog 141 shares with its condition and copy dialogs.
struct DefinitionsState {
    // Belongs to the caller of the dialog. The dirty flag and both ends of the audit list are
    // changed through it, so they outlive this state.
    ConditionsLink* link = nullptr;
    GkWin dialog = 0;
    std::string queue;
    // The table before this dialog sorted it or added a definition; Cancel puts it back.
    std::vector<RTR_ROUTE_STRU> saved;
    // The last audit text when the dialog opened, null for an empty list. Cancel drops whatever
    // was appended after it.
    AuditLog* endAtOpen = nullptr;
    // The default queue at opening. OK and Cancel compare the selection with it to find out
    // whether the default was changed.
    std::string defaultAtOpen;
    int first = 1;
    // Set while the code itself fills the controls, so that the control events this causes are not
    // taken for input of the user.
    bool filling = false;
};

// The order given to dialog 142 and its answer. index is the record to edit in place, isNew tells
// Cancel whether to remove that record or to put its old contents back, result becomes 1 after a
// stored OK, and prefix starts the audit text.
struct ConditionRequest {
    DefinitionsState* defs = nullptr;
    int index = 0;
    int16_t isNew = 0;
    int16_t result = 0;
    int16_t displayOnly = 0;
    std::string prefix;
};

// Shared by dialogs 143 and 144: 143 puts the chosen source queue in from, 144 reads it, and
// whichever of them copies sets result to 1, which the definitions dialog then reads.
struct CopyRequest {
    DefinitionsState* defs = nullptr;
    int position = 0;
    std::string from;
    int16_t result = 0;
};

// Lives from the create to the destroy event of dialog 142. backup is the table record at opening
// and serves to undo; snapshot is what the filled boxes read back as and serves to detect input.
// They are kept apart because a record and its boxes need not match byte for byte.
struct ConditionWork {
    ConditionRequest* request = nullptr;
    RTR_ROUTE_STRU backup{};
    RTR_ROUTE_STRU snapshot{};
    std::vector<std::string> constants;
    bool filling = false;
};

void audit(DefinitionsState* d, const std::string& text) { AddToAuditLogList(d->link->end, d->link->head, text.c_str()); }

}  // namespace

// Appends a copy of text, so the caller may pass a temporary string. When memory runs out the text
// is traced as lost and the list stays as it was.
void AddToAuditLogList(AuditLog** end, AuditLog** head, const char* text) {
    auto* node = static_cast<AuditLog*>(std::calloc(1, sizeof(AuditLog)));
    if (node == nullptr) {
        CustTrace(1, "AddToAuditLogList", "memory allocation for pAuditLog failed");
        return;
    }
    node->pszLogText = strdup(text);
    if (node->pszLogText == nullptr) {
        CustTrace(1, "AddToAuditLogList", "memory allocation for pAuditLog->pszLogText failed");
        std::free(node);
        return;
    }
    // The first node becomes both head and end; later ones hang on the old end and leave head
    // alone. calloc has already made the node's next null.
    if (*end != nullptr) (*end)->next = node;
    *end = node;
    if (*head == nullptr) *head = node;
}

// Writes the texts in the order they were added and frees nothing; the list is still the caller's.
void RTR_WriteAuditLog(AuditLog* head) {
    for (AuditLog* n = head; n != nullptr; n = n->next) FnWriteCustLog("Routing", n->pszLogText);
}

// Takes head by value, so the caller's pointers still hold the old addresses afterwards and must
// be reset, as cutAuditLog does.
void RTR_FreeAuditLog(AuditLog* head) {
    while (head != nullptr) {
        AuditLog* next = head->next;
        std::free(head->pszLogText);
        std::free(head);
        head = next;
    }
}

// Drops the texts after end (all when end is null).
static void cutAuditLog(ConditionsLink* link, AuditLog* end) {
    // A null end means that the list was empty at the point to return to, so the head has to be
    // reset as well.
    if (end == nullptr) {
        RTR_FreeAuditLog(*link->head);
        *link->head = nullptr;
    } else {
        RTR_FreeAuditLog(end->next);
        end->next = nullptr;
    }
    *link->end = end;
}

// Fills list with the queues offered as targets. On an error in the tables it shows the message,
// destroys the dialog itself and returns false, so the caller has no dialog left to close. A
// caller that wants a certain name selected does so afterwards, because clear empties the list.
bool RTR_InitBox(GkWin dialog, GkWin list, bool clear) {
    CustTrace(4, "RTR_InitBox", "Start of %s", "RTR_InitBox");
    CustTrace(4, "RTR_InitBox", "%-12s  %-12s  %-15s  %-s\n", "Queue name", "product_id", "purpose group", "system_group");
    if (clear) xvt_list_clear(list);
    RCODES rc{};
    uint16_t count = 0;
    void* table = nullptr;
    if (BTTableSize(TID_NAMES, &count, &rc) != 0) {
        FnShowError(6669, 0);
        gk_vobj_destroy(dialog);
        return false;
    }
    if (BTGetTablePtr(TID_NAMES, &table, &rc) != 0) {
        FnShowError(6612, 0);
        gk_vobj_destroy(dialog);
        return false;
    }
    const auto* names = static_cast<const BTNameRec*>(table);
    std::set<std::string> targets;
    for (uint16_t i = 0; i < count; ++i) {
        const BTNameRec& r = names[i];
        // Names of other kinds and entries with a state other than 0 are passed over.
        if (r.state != 0 || r.kind != BT_NAME_QUEUE) continue;
        BTPurposeRec group{};
        // Record numbers count from 1 while groupIndex counts from 0: groupIndex 0 reads record 1.
        const uint16_t number = static_cast<uint16_t>(r.u.queue.groupIndex + 1);
        if (BTAccessPurpose(r.purposeName, &group, BT_KEY_RECNO, &number, &rc) != 0) {
            FnShowError(6668, 0);
            gk_vobj_destroy(dialog);
            return false;
        }
        // A queue whose group has an assignCode other than 0 is not offered. If a record already
        // holds such a name, selectTarget adds it to the list.
        if (group.assignCode != 0) continue;
        BTProductRec product{};
        // A missing or inactive product just leaves the queue out, whereas a missing purpose group
        // above ends the fill with an error.
        if (BTAccess(TID_PRODUCTS, &product, BT_KEY_PURPOSE, r.purposeName, &rc) != 0 || product.active != 1) continue;
        const std::string name = fieldText(r.name, sizeof r.name);
        CustTrace(4, "RTR_InitBox", "%-12s  %-12s  %-15u  %-u\n", name.c_str(), r.purposeName,
                  static_cast<unsigned>(number), static_cast<unsigned>(group.assignCode));
        // The set sorts the names and keeps a repeated one once.
        targets.insert(name);
    }
    for (const std::string& t : targets) xvt_list_add(list, -1, t.c_str());
    CustTrace(4, "RTR_InitBox", "End of %s", "RTR_InitBox");
    return true;
}

// Lists the conditions of queue in table order, one line per record, and sets first so that
// callers can turn a line number into a table index. Returns 0 when it meets a record without a
// target; the lines before that record stay in the list.
int RTR_ListConditions(GkWin list, const char* queue, int* first) {
    gk_list_suspend(list);
    xvt_list_clear(list);
    const int definition = RTR_FindDefinition(queue);
    *first = definition + 1;
    const uint16_t group = RTR_GetGroup(queue);
    const int n = RTR_Count();
    int result = 1;
    // Conditions stand directly behind their definition and share its group, so the first record
    // of another group ends the list. Without a definition, index 0 is the header; the test on
    // definition keeps the loop from taking record 1 for a condition of this queue.
    for (int i = *first; i <= n && CustRouteTable[i].group == group && definition != 0; ++i) {
        const RTR_ROUTE_STRU& r = CustRouteTable[i];
        const std::string target = fieldText(r.targetQueue, sizeof r.targetQueue);
        // The break leaves the loop and not the function, so that gk_list_resume below still
        // matches the suspend above.
        if (target.empty()) {
            result = 0;
            break;
        }
        std::string line = target + " when ";
        // Two conditions joined by AND give the target, " when ", the first condition, the AND
        // text, the second condition and the END text. The fourth condition has no connector text
        // behind it.
        for (int k = 0; k < 4; ++k) {
            const BTRouteCond& c = r.cond[k];
            line += fieldText(c.name, sizeof c.name) + RTR_CodeText(c.op, RTR_Operators) + fieldText(c.value, sizeof c.value);
            if (k == 3) break;
            if (c.connector == RTR_CONNECTOR_END) {
                line += RTR_Connectors[RTR_CONNECTOR_END];
                break;
            }
            // A connector that is neither END nor AND is shown as OR.
            line += RTR_Connectors[c.connector == RTR_CONNECTOR_AND ? RTR_CONNECTOR_AND : RTR_CONNECTOR_OR];
        }
        if (fieldText(r.furtherRouting, sizeof r.furtherRouting) == "EXIT") line += ".. then stop.";
        xvt_list_add(list, -1, line.c_str());
    }
    gk_list_resume(list);
    if (gk_list_count(list) > 0) gk_list_set_sel(list, 0, true);
    return result;
}

// Compares exactly, with upper and lower case distinct, and gives -1 when the text is missing.
// RTR_StoreCondition therefore converts a value to upper case before it asks.
int RTR_FindListText(const std::vector<std::string>& list, const std::string& text) {
    auto it = std::find(list.begin(), list.end(), text);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

namespace {

// Dialog 142.
const int kFieldBox[4] = {5, 9, 13, 17}, kOperatorBox[4] = {6, 10, 14, 18}, kValueBox[4] = {7, 11, 15, 19},
          kConnectorBox[3] = {8, 12, 16};

// Fills the boxes of all four rows from the name table. It does not close the dialog on failure,
// unlike RTR_InitBox; the caller does that.
bool RTR_FillConditionBoxes(GkWin d, ConditionWork* w) {
    RCODES rc{};
    uint16_t count = 0;
    void* table = nullptr;
    if (BTTableSize(TID_NAMES, &count, &rc) != 0) {
        FnShowError(6669, 0);
        return false;
    }
    if (BTGetTablePtr(TID_NAMES, &table, &rc) != 0) {
        FnShowError(6612, 0);
        return false;
    }
    const auto* names = static_cast<const BTNameRec*>(table);
    std::set<std::string> fields, constants;
    for (uint16_t i = 0; i < count; ++i) {
        if (names[i].state != 0) continue;
        const std::string name = fieldText(names[i].name, sizeof names[i].name);
        if (names[i].kind == BT_NAME_FIELD) fields.insert(name);
        if (names[i].kind == BT_NAME_CONSTANT) constants.insert(name);
    }
    // Kept for OK, where RTR_StoreCondition accepts an unquoted value only if it is in this list.
    w->constants.assign(constants.begin(), constants.end());
    for (int row = 0; row < 4; ++row) {
        GkWin f = gk_win_get_ctl(d, kFieldBox[row]), o = gk_win_get_ctl(d, kOperatorBox[row]),
              v = gk_win_get_ctl(d, kValueBox[row]);
        for (GkWin box : {f, o, v}) xvt_list_clear(box);
        xvt_list_add(f, -1, " ");
        for (const std::string& n : fields) xvt_list_add(f, -1, n.c_str());
        xvt_list_add(o, -1, " ");
        for (int code = 1; code <= RTR_OPERATOR_COUNT; ++code) xvt_list_add(o, -1, RTR_Operators[code]);
        for (const std::string& n : w->constants) xvt_list_add(v, -1, n.c_str());
        for (GkWin box : {f, o}) gk_list_set_sel(box, 0, true);
        // The fourth row is the last, so it has no connector box.
        if (row == 3) continue;
        GkWin c = gk_win_get_ctl(d, kConnectorBox[row]);
        xvt_list_clear(c);
        // END comes first and is selected as the default. The line number is not the code here, so
        // RTR_ShowCondition selects connectors by their text.
        for (uint16_t code : {RTR_CONNECTOR_END, RTR_CONNECTOR_AND, RTR_CONNECTOR_OR})
            xvt_list_add(c, -1, RTR_Connectors[code]);
        gk_list_set_sel(c, 0, true);
    }
    return true;
}

// Shows the record as it stands in the table. Besides the first fill, it serves to take back what
// a user changes in a dialog that only displays.
void RTR_ShowCondition(GkWin d, int index) {
    const RTR_ROUTE_STRU& r = CustRouteTable[index];
    for (int row = 0; row < 4; ++row) {
        const BTRouteCond& c = r.cond[row];
        const std::string name = fieldText(c.name, sizeof c.name);
        GkWin f = gk_win_get_ctl(d, kFieldBox[row]);
        if (!name.empty()) gk_list_set_sel_text(f, name.c_str(), 0);
        else gk_list_set_sel(f, 0, true);
        gk_list_set_sel(gk_win_get_ctl(d, kOperatorBox[row]), c.op <= RTR_OPERATOR_COUNT ? c.op : 0, true);
        // The value goes in as text and not as a selection, because it may be a quoted text that
        // is not among the listed constants.
        gk_vobj_set_title(gk_win_get_ctl(d, kValueBox[row]), fieldText(c.value, sizeof c.value).c_str());
        if (row < 3)
            gk_list_set_sel_text(gk_win_get_ctl(d, kConnectorBox[row]),
                                 RTR_Connectors[c.connector == RTR_CONNECTOR_AND || c.connector == RTR_CONNECTOR_OR
                                                    ? c.connector
                                                    : RTR_CONNECTOR_END],
                                 0);
    }
    const bool exit = fieldText(r.furtherRouting, sizeof r.furtherRouting) == "EXIT";
    gk_ctl_set_checked(gk_win_get_ctl(d, 20), exit);
    gk_ctl_set_checked(gk_win_get_ctl(d, 21), !exit);
}

// A blank box ("" or " ") gives -1.
int codeOf(GkWin d, int id, RTR_CODE_TABLE table) { return RTR_TextCode(selText(gk_win_get_ctl(d, id)).c_str(), table); }

// Reads the boxes into a record used for comparison and not for the table. The record is zeroed
// first, so that two reads of the same boxes are equal for memcmp in every byte. A blank operator
// gives -1, stored as 65535; that does no harm, as both reads do the same.
void RTR_ReadCondition(GkWin d, RTR_ROUTE_STRU* r) {
    memset(r, 0, sizeof *r);
    copyName(r->targetQueue, sizeof r->targetQueue, selText(gk_win_get_ctl(d, 4)));
    for (int row = 0; row < 4; ++row) {
        BTRouteCond& c = r->cond[row];
        const std::string field = selText(gk_win_get_ctl(d, kFieldBox[row]));
        if (field != " ") copyName(c.name, sizeof c.name, field);
        c.op = static_cast<uint16_t>(codeOf(d, kOperatorBox[row], RTR_Operators));
        copyName(c.value, sizeof c.value, ctlText(d, kValueBox[row]));
        if (row < 3) c.connector = static_cast<uint16_t>(codeOf(d, kConnectorBox[row], RTR_Connectors));
    }
    if (gk_ctl_is_checked(gk_win_get_ctl(d, 20))) copyName(r->furtherRouting, sizeof r->furtherRouting, "EXIT");
}

// Field and operator decide; the value box is not looked at.
bool rowBlank(GkWin d, int row) {
    return selText(gk_win_get_ctl(d, kFieldBox[row])) == " " && selText(gk_win_get_ctl(d, kOperatorBox[row])) == " ";
}

// The messages of a row: field, operator, value missing, value not allowed.
const int kRowMessages[4][4] = {{6678, 6679, 6680, 6659}, {6681, 6682, 6683, 6660}, {6684, 6685, 6686, 6661},
                                {6687, 6688, 6689, 6662}};
// The question whether to leave out a filled row 2, 3 or 4.
const int kRowQuestion[4] = {0, 6636, 6635, 6634};

// Checks field, operator and value in this order and shows a message for the first failure, so the
// user sees one message per OK.
bool checkRow(GkWin d, int row) {
    if (selText(gk_win_get_ctl(d, kFieldBox[row])) == " ") {
        FnShowError(kRowMessages[row][0], 0);
        return false;
    }
    const int op = codeOf(d, kOperatorBox[row], RTR_Operators);
    if (op < 0) {
        FnShowError(kRowMessages[row][1], 0);
        return false;
    }
    // Operators 7 and 8 take no value: the value box must be empty for them and filled for the
    // others.
    const bool noValue = op == 7 || op == 8;
    const bool empty = ctlText(d, kValueBox[row]).empty();
    if (!noValue && empty) {
        FnShowError(kRowMessages[row][2], 0);
        return false;
    }
    if (noValue && !empty) {
        FnShowError(kRowMessages[row][3], 0);
        return false;
    }
    return true;
}

// Rows from..3 are blank, or the user agrees to leave the first filled one out.
bool restBlank(GkWin d, int from) {
    // One question covers all remaining rows, since the first filled row returns its answer. The
    // buttons stand the other way round from the Cancel question: Yes comes first here and gives
    // 0.
    for (int row = from; row < 4; ++row)
        if (!rowBlank(d, row)) return FnAskNoYes("Yes", "No", nullptr, kRowQuestion[row], 0) == 0;
    return true;
}

// Checks the boxes, writes them into the record at q->index and adds the audit text. Returns 0
// with a message when something is not accepted, and the dialog then stays open.
int RTR_StoreCondition(GkWin d, ConditionWork* w) {
    ConditionRequest* q = w->request;
    const int c1 = codeOf(d, 8, RTR_Connectors), c2 = codeOf(d, 12, RTR_Connectors), c3 = codeOf(d, 16, RTR_Connectors);
    // AND and OR must not be mixed. AND, AND, END passes, AND, OR, END is refused with 6663.
    // Connectors behind the first END do not count: AND, END, OR passes.
    if (!(c1 == 3 || c2 == 3 || (c2 == c1 && (c3 == 3 || c3 == c1)))) {
        FnShowError(6663, 0);
        return 0;
    }
    // Rows are checked up to the one whose connector is END. The rows after it must be blank, or
    // the user must agree to leave them out.
    if (!checkRow(d, 0)) return 0;
    if (c1 == 3) {
        if (!restBlank(d, 1)) return 0;
    } else {
        if (!checkRow(d, 1)) return 0;
        if (c2 == 3) {
            if (!restBlank(d, 2)) return 0;
        } else {
            if (!checkRow(d, 2)) return 0;
            if (c3 == 3) {
                if (!restBlank(d, 3)) return 0;
            } else if (!checkRow(d, 3)) {
                return 0;
            }
        }
    }
    // From here on the table record itself is overwritten, before the values are compared with the
    // constants. A return 0 in the loop leaves it partly filled; a later OK writes it again in
    // full, and Cancel goes through dropCondition. group is not touched, so the record stays with
    // its queue.
    RTR_ROUTE_STRU& r = CustRouteTable[q->index];
    copyName(r.targetQueue, sizeof r.targetQueue, selText(gk_win_get_ctl(d, 4)));
    copyName(r.sourceQueue, sizeof r.sourceQueue, "0");
    memset(r.defaultQueue, 0, sizeof r.defaultQueue);
    memset(r.unused149, 0, sizeof r.unused149);
    memset(r.cond, 0, sizeof r.cond);
    // The loop below may stop early, so the rows it does not reach must already hold an ending
    // connector.
    for (int k = 0; k < 3; ++k) r.cond[k].connector = 3;
    for (int row = 0; row < 4; ++row) {
        BTRouteCond& c = r.cond[row];
        const std::string field = selText(gk_win_get_ctl(d, kFieldBox[row]));
        if (field != " ") copyName(c.name, sizeof c.name, field);
        c.op = static_cast<uint16_t>(std::max(0, codeOf(d, kOperatorBox[row], RTR_Operators)));
        const std::string value = ctlText(d, kValueBox[row]);
        copyName(c.value, sizeof c.value, value);
        const int connector = row < 3 ? codeOf(d, kConnectorBox[row], RTR_Connectors) : 3;
        if (row < 3) c.connector = static_cast<uint16_t>(connector);
        std::string upper = value;
        for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        // A constant may be typed in any case: its upper-case form is stored and also shown in the
        // box.
        if (RTR_FindListText(w->constants, upper) >= 0) {
            copyName(c.value, sizeof c.value, upper);
            gk_vobj_set_title(gk_win_get_ctl(d, kValueBox[row]), upper.c_str());
        } else if (!value.empty() && !(value.size() >= 2 && value.front() == '"' && value.back() == '"')) {
            // What is left is neither a constant nor a text in double quotes. The length test
            // refuses a lone quote, which would otherwise count as both opening and closing one.
            // The message gives the row counted from 1.
            const std::string number = std::to_string(row + 1);
            FnShowError(6719, 3, number.c_str(), value.c_str(), value.c_str());
            gk_set_focus(gk_win_get_ctl(d, kValueBox[row]));
            return 0;
        }
        // Rows that the user agreed to leave out are not copied and stay cleared.
        if (connector == 3) break;
    }
    memset(r.furtherRouting, 0, sizeof r.furtherRouting);
    if (gk_ctl_is_checked(gk_win_get_ctl(d, 20))) copyName(r.furtherRouting, sizeof r.furtherRouting, "EXIT");
    std::string text = q->prefix;
    // Must follow the last change of the record, because the text is built from the table entry.
    // It is added behind the prefix, and the whole is cut to RTR_TEXT_MAX.
    RTR_BuildText(q->index, &text, q->defs->queue.c_str());
    audit(q->defs, text.substr(0, RTR_TEXT_MAX));
    return 1;
}

// Takes back what the dialog did to the table: a record added for it is removed, an existing one
// gets its old contents.
void dropCondition(ConditionWork* w) {
    ConditionRequest* q = w->request;
    if (q->isNew == 1) RTR_RemoveRecord(q->index);
    else CustRouteTable[q->index] = w->backup;
    q->result = 0;
}

// The data of the dialog changes its meaning: at the create event it is the ConditionRequest of
// the caller, afterwards the ConditionWork made here. That is why w is null during create.
long conditionHandler(GkWin d, GkEvent* ev) {
    auto* w = ev->type == GK_E_CREATE ? nullptr : reinterpret_cast<ConditionWork*>(gk_vobj_get_data(d));
    switch (ev->type) {
    case GK_E_CREATE: {
        auto* q = reinterpret_cast<ConditionRequest*>(gk_vobj_get_data(d));
        gk_help_set_assoc(d, 2143, true);
        w = new (std::nothrow) ConditionWork;
        if (w == nullptr) {
            FnShowError(4002, 0);
            CustTrace(1, "conditionHandler", "DLG: New/Edit Condition || EVNT: Create1");
            // Without this the destroy event would find the caller's request in the window data
            // and delete it as a ConditionWork.
            gk_vobj_set_data(d, 0);
            gk_vobj_destroy(d);
            break;
        }
        w->request = q;
        w->filling = true;
        gk_vobj_set_data(d, reinterpret_cast<long>(w));
        // Taken before anything can change the record, for dropCondition.
        w->backup = CustRouteTable[q->index];
        gk_vobj_set_title(gk_win_get_ctl(d, 22), ("A message in queue " + q->defs->queue + " will be sent to ").c_str());
        for (int id : kValueBox) {
            // Each box gets its own writable copy, since the template is constant.
            char mask[sizeof kValueTemplate];
            memcpy(mask, kValueTemplate, sizeof mask);
            InitEntryField(gk_win_get_ctl(d, id), mask, const_cast<char*>(""));
        }
        // A record added for this dialog goes again when the dialog cannot be filled.
        if (!RTR_InitBox(d, gk_win_get_ctl(d, 4), true)) {
            dropCondition(w);
            break;
        }
        // Must follow RTR_InitBox, which clears the list and with it any selection.
        selectTarget(gk_win_get_ctl(d, 4), fieldText(w->backup.targetQueue, sizeof w->backup.targetQueue));
        if (!RTR_FillConditionBoxes(d, w)) {
            dropCondition(w);
            FnCloseDialog(4, d);
            break;
        }
        RTR_ShowCondition(d, q->index);
        gk_vobj_set_enabled(gk_win_get_ctl(d, CTL_OK), q->displayOnly == 0);
        // Read after all boxes are filled, so that Cancel asks its question only for later input.
        RTR_ReadCondition(d, &w->snapshot);
        w->filling = false;
        break;
    }
    case GK_E_CONTROL: {
        if (w == nullptr || w->filling) break;
        ConditionRequest* q = w->request;
        const int id = ev->ctlId;
        if (id == CTL_OK) {
            if (q->displayOnly == 0 && RTR_StoreCondition(d, w) == 1) {
                q->result = 1;
                FnCloseDialog(4, d);
            }
            break;
        }
        if (id == CTL_CANCEL) {
            RTR_ROUTE_STRU now{};
            RTR_ReadCondition(d, &now);
            // Any answer but Yes, which is 1 here, leaves the dialog open with its input.
            if (memcmp(&now, &w->snapshot, sizeof now) != 0 && FnAskNoYes("No", "Yes", nullptr, 6643, 0) != 1) break;
            // Comes before the close, because the destroy event deletes w with the backup.
            dropCondition(w);
            FnCloseDialog(4, d);
            break;
        }
        if (id == CTL_HELP) {
            qrx_KVFX_DisplayTopic(d, ev);
            break;
        }
        // A dialog that only displays leaves its boxes usable but undoes each change by showing
        // the stored contents again. filling keeps the events of this repair from starting another
        // one.
        if (q->displayOnly != 0) {
            w->filling = true;
            if (id == 4) selectTarget(gk_win_get_ctl(d, 4), fieldText(w->backup.targetQueue, sizeof w->backup.targetQueue));
            else if (id >= 5 && id <= 19) RTR_ShowCondition(d, q->index);
            if (id == 20 || id == 21)
                RTR_ShowCondition(d, q->index);
            w->filling = false;
            gk_beep();
            break;
        }
        if (id == 7 || id == 11 || id == 15 || id == 19) {
            if (ev->action == GK_CA_CHANGE) {
                long position = 0;
                if (EntryFieldCheckProc(gk_win_get_ctl(d, id), &position) != 0) gk_beep();
            }
        } else if (id == 20 || id == 21) {
            // The two buttons exclude each other: 20 means "EXIT" as further routing, 21 an empty
            // one. Both are set here.
            gk_ctl_set_checked(gk_win_get_ctl(d, id), true);
            gk_ctl_set_checked(gk_win_get_ctl(d, id == 20 ? 21 : 20), false);
        }
        break;
    }
    case GK_E_CLOSE: {
        // Closing the window takes the way of Cancel, with the same question and the same undo.
        // The event is copied so that the caller's stays unchanged.
        GkEvent cancel = *ev;
        cancel.type = GK_E_CONTROL;
        cancel.ctlId = CTL_CANCEL;
        return conditionHandler(d, &cancel);
    }
    case GK_E_DESTROY:
        gk_help_set_assoc(d, 0, true);
        delete w;
        gk_vobj_set_data(d, 0);
        break;
    default: break;
    }
    return 0;
}

// Less than 0 when no line is selected; the callers test for that.
int selectedLine(DefinitionsState* s) { return gk_list_get_first_sel(gk_win_get_ctl(s->dialog, 4)); }

// Builds the list anew and selects line select. If that line does not exist, as with -1, the first
// line stays selected, as RTR_ListConditions left it.
void refill(DefinitionsState* s, int select) {
    GkWin list = gk_win_get_ctl(s->dialog, 4);
    RTR_ListConditions(list, s->queue.c_str(), &s->first);
    if (select >= 0 && select < gk_list_count(list)) {
        gk_list_set_sel(list, -1, false);
        gk_list_set_sel(list, select, true);
    }
}

// Shows the message itself, so callers just return when it gives true.
bool full() {
    if (RTR_Count() < RTR_MAX_RECORDS) return false;
    FnShowError(6601, 1, "4096");
    return true;
}

// The dialog is modal: when this returns true the user has finished, and q->result holds the
// outcome.
bool openCondition(ConditionRequest* q) {
    if (gk_dlg_create_res(GK_MODAL, 142, conditionHandler, reinterpret_cast<long>(q)) == 0) {
        FnShowError(4014, 0);
        return false;
    }
    return true;
}

// Adds an empty condition after line k (at the end of the table when k is
// -1) for the request.
bool addEmpty(DefinitionsState* s, ConditionRequest* q, int k) {
    if (full()) return false;
    const RTR_ROUTE_STRU r = emptyCondition(RTR_GetGroup(s->queue.c_str()));
    if (k < 0) {
        // The new record is not next to its definition yet. Its group ties it to the queue, and
        // RTR_EditCondition sorts the table after the dialog.
        const int n = RTR_Count();
        CustRouteTable[n + 1] = r;
        setCount(n + 1);
        q->index = n + 1;
    } else {
        insertAfter(s->first + k, r);
        q->index = s->first + k + 1;
    }
    q->isNew = 1;
    return true;
}

// Returns 1 once the record was added, whatever the user did in the dialog; whether it was stored
// is in q->result.
int RTR_AddCondition(DefinitionsState* s, ConditionRequest* q) {
    const int k = selectedLine(s);
    if (!addEmpty(s, q, k)) return 0;
    q->prefix = "CREATED Condition (" + std::to_string(k + 1) + "): From ";
    openCondition(q);
    // Sorting waits until the dialog is closed, because the dialog addresses its record by
    // q->index, which has to stay valid until then.
    RTR_SortTable();
    // After OK the new line k + 1 is selected, after Cancel the old line k.
    refill(s, q->result == 1 ? k + 1 : k);
    return 1;
}

// Edits the selected condition, or makes a first one when no line is selected. The prefix counts
// lines from 1, so 0 stands for "no line".
int RTR_EditCondition(DefinitionsState* s, ConditionRequest* q) {
    const int k = selectedLine(s);
    if (k < 0) {
        if (!addEmpty(s, q, -1)) return 0;
        q->prefix = "CREATED Condition (0): From ";
    } else {
        q->index = s->first + k;
        q->isNew = 0;
        q->prefix = "SAVED   Condition (" + std::to_string(k + 1) + "): From ";
    }
    openCondition(q);
    RTR_SortTable();
    refill(s, k);
    return 1;
}

// Doubles the selected condition directly behind itself and selects the copy. No dialog is opened,
// so the table counts as changed at once.
int RTR_CopyCondition(DefinitionsState* s) {
    const int k = selectedLine(s);
    if (k < 0) {
        FnShowError(6676, 0);
        return 0;
    }
    if (full()) return 0;
    const int index = s->first + k;
    audit(s, ("COPIED  Condition (" + std::to_string(k + 1) + "): From " + readable(index, s->queue)).substr(0, RTR_TEXT_MAX));
    insertAfter(index, CustRouteTable[index]);
    RTR_SortTable();
    refill(s, k + 1);
    *s->link->dirty = DIRTY_CHANGED;
    return 1;
}

int RTR_DeleteCondition(DefinitionsState* s) {
    const int k = selectedLine(s);
    if (k < 0) {
        FnShowError(6675, 0);
        return 0;
    }
    if (FnAskNoYes("No", "Yes", nullptr, 6700, 0) != 1) return 0;
    const int index = s->first + k;
    // The text is built from the record and so must come before its removal.
    audit(s, ("DELETED Condition (" + std::to_string(k + 1) + "): From " + readable(index, s->queue)).substr(0, RTR_TEXT_MAX));
    RTR_RemoveRecord(index);
    refill(s, -1);
    const int left = gk_list_count(gk_win_get_ctl(s->dialog, 4));
    if (left > 0) refill(s, k < left ? k : k - 1);
    RTR_SortTable();
    *s->link->dirty = DIRTY_CHANGED;
    return 1;
}

// The condition records of queue: its definition index + 1 and their count.
std::pair<int, int> conditionsOf(const std::string& queue) {
    const int definition = RTR_FindDefinition(queue.c_str());
    // Without a definition the count is 0, so a caller's loop over the records does nothing.
    if (definition == 0) return {0, 0};
    const uint16_t group = CustRouteTable[definition].group;
    const int n = RTR_Count();
    int m = 0;
    while (definition + 1 + m <= n && CustRouteTable[definition + 1 + m].group == group) ++m;
    return {definition + 1, m};
}

// Inserts copies of the records at indexes into the current queue, each with
// an audit text of prefix and its readable text.
void copyInto(CopyRequest* q, const std::vector<int>& indexes, const char* prefix) {
    DefinitionsState* s = q->defs;
    const uint16_t group = RTR_GetGroup(s->queue.c_str());
    // All records are copied out before the insert, since inserting moves table entries and the
    // indexes would then point to others.
    std::vector<RTR_ROUTE_STRU> copies;
    for (int i : indexes) {
        copies.push_back(CustRouteTable[i]);
        // The group decides which queue a condition belongs to, so the copies get that of the
        // current queue.
        copies.back().group = group;
        audit(s, (prefix + readable(i, s->queue)).substr(0, RTR_TEXT_MAX));
    }
    RTR_InsertRecords(q->position, static_cast<int>(copies.size()), copies.data(), s->queue.c_str());
    q->result = 1;
}

// Offers the queues that have at least one condition: a condition directly behind a definition
// adds the queue of that definition. With definition A, a condition, definition B, definition C, a
// condition, the list shows A and C.
void RTR_FillSourceQueues(GkWin d, GkWin list, CopyRequest* q) {
    gk_vobj_set_title(gk_win_get_ctl(d, 8), ("to the queue " + q->defs->queue).c_str());
    std::set<std::string> sources;
    const int n = RTR_Count();
    // -1 equals no group, as groups are unsigned, so the first condition found counts as the start
    // of a group.
    int previous = -1;
    for (int i = 1; i <= n; ++i) {
        const RTR_ROUTE_STRU& r = CustRouteTable[i];
        if (r.cond[0].op == RTR_DEFINITION) continue;
        if (r.group != previous && i > 1 && CustRouteTable[i - 1].cond[0].op == RTR_DEFINITION)
            sources.insert(fieldText(CustRouteTable[i - 1].sourceQueue, sizeof r.sourceQueue));
        previous = r.group;
    }
    xvt_list_clear(list);
    for (const std::string& name : sources) xvt_list_add(list, -1, name.c_str());
    if (!sources.empty()) gk_list_set_sel(list, 0, true);
}

int RTR_CopyAllConditions(GkWin list, CopyRequest* q) {
    const std::string from = selText(list);
    if (from.empty()) return 0;
    const auto [first, m] = conditionsOf(from);
    // The room is checked for all records together, so either all conditions are copied or none.
    if (RTR_Count() + m >= RTR_MAX_RECORDS) {
        FnShowError(6601, 1, "4096");
        return 0;
    }
    std::vector<int> indexes;
    for (int i = 0; i < m; ++i) indexes.push_back(first + i);
    copyInto(q, indexes, "COPIED Condition: From ");
    return 1;
}

int RTR_CopySelectedConditions(GkWin list, CopyRequest* q) {
    // At least one element, so that the buffer is valid for an empty list too.
    std::vector<int> lines(static_cast<size_t>(std::max(1, gk_list_count(list))));
    const int count = gk_list_get_sel_indexes(list, lines.data(), static_cast<int>(lines.size()));
    if (count <= 0) {
        FnShowError(6676, 0);
        return 0;
    }
    if (RTR_Count() + count >= RTR_MAX_RECORDS) {
        FnShowError(6601, 1, "4096");
        return 0;
    }
    const int definition = RTR_FindDefinition(q->from.c_str());
    std::vector<int> indexes;
    for (int i = 0; i < count; ++i) indexes.push_back(definition + lines[static_cast<size_t>(i)] + 1);
    copyInto(q, indexes, "COPIED  Condition: From ");
    return 1;
}

// The request belongs to the definitions dialog, so nothing is freed at destroy. OK closes the
// dialog only after a copy; after a message it stays open.
long selectHandler(GkWin d, GkEvent* ev) {
    auto* q = reinterpret_cast<CopyRequest*>(gk_vobj_get_data(d));
    switch (ev->type) {
    case GK_E_CREATE: {
        gk_help_set_assoc(d, 2144, true);
        int first = 0;
        RTR_ListConditions(gk_win_get_ctl(d, 4), q->from.c_str(), &first);
        break;
    }
    case GK_E_CONTROL:
        if (ev->ctlId == 1) {
            if (RTR_CopySelectedConditions(gk_win_get_ctl(d, 4), q) == 1) gk_vobj_destroy(d);
        } else if (ev->ctlId == CTL_CANCEL) {
            gk_vobj_destroy(d);
        } else if (ev->ctlId == CTL_HELP) {
            qrx_KVFX_DisplayTopic(d, ev);
        }
        break;
    case GK_E_CLOSE: gk_vobj_destroy(d); break;
    case GK_E_DESTROY: gk_help_set_assoc(d, 0, true); break;
    default: break;
    }
    return 0;
}

// Button 1 opens dialog 144 to pick single conditions, button 5 copies all conditions of the
// selected queue directly.
long getHandler(GkWin d, GkEvent* ev) {
    auto* q = reinterpret_cast<CopyRequest*>(gk_vobj_get_data(d));
    switch (ev->type) {
    case GK_E_CREATE:
        gk_help_set_assoc(d, 2144, true);
        RTR_FillSourceQueues(d, gk_win_get_ctl(d, 4), q);
        break;
    case GK_E_CONTROL:
        if (ev->ctlId == 1) {
            q->from = selText(gk_win_get_ctl(d, 4));
            if (q->from.empty()) break;
            if (gk_dlg_create_res(GK_MODAL, 144, selectHandler, reinterpret_cast<long>(q)) == 0) FnShowError(4014, 0);
            // Once dialog 144 has copied, this one closes as well; after its Cancel the user is
            // back here and can pick another queue.
            if (q->result == 1) gk_vobj_destroy(d);
        } else if (ev->ctlId == 5) {
            if (RTR_CopyAllConditions(gk_win_get_ctl(d, 4), q) == 1) gk_vobj_destroy(d);
        } else if (ev->ctlId == CTL_CANCEL) {
            gk_vobj_destroy(d);
        } else if (ev->ctlId == CTL_HELP) {
            qrx_KVFX_DisplayTopic(d, ev);
        }
        break;
    case GK_E_CLOSE: gk_vobj_destroy(d); break;
    case GK_E_DESTROY: gk_help_set_assoc(d, 0, true); break;
    default: break;
    }
    return 0;
}

void FnRestoreRoutingTable(DefinitionsState* s) {
    // s is used only up to the destroy call, since the destroy event deletes it. The sort that
    // follows works on the table alone.
    if (!s->saved.empty()) restoreTable(s->saved);
    *s->link->dirty = DIRTY_CLEAN;
    gk_vobj_destroy(s->dialog);
    RTR_SortTable();
}

// The default queue reaches the table only at OK, so until then a change shows only in the
// selection.
bool defaultChanged(DefinitionsState* s) {
    return RTR_FindDefinition(s->queue.c_str()) != 0 && selText(gk_win_get_ctl(s->dialog, 5)) != s->defaultAtOpen;
}

void cancelDefinitions(DefinitionsState* s) {
    if (defaultChanged(s)) *s->link->dirty = DIRTY_CHANGED;
    if (*s->link->dirty == DIRTY_CHANGED && FnAskNoYes("No", "Yes", nullptr, 6643, 0) != 1) return;
    // The texts added since opening describe changes that are now taken back. This must come
    // before the restore, which ends the dialog and the state.
    cutAuditLog(s->link, s->endAtOpen);
    FnRestoreRoutingTable(s);
}

}  // namespace

// As in dialog 142, the window data is the caller's ConditionsLink at create and the
// DefinitionsState afterwards. Conditions are changed in the table at once, so OK has only the
// default queue left to write, while Cancel puts back the saved table and cuts the audit list.
long FnDlgRoutingDefinitions(GkWin dialog, GkEvent* ev) {
    auto* s = ev->type == GK_E_CREATE ? nullptr : reinterpret_cast<DefinitionsState*>(gk_vobj_get_data(dialog));
    switch (ev->type) {
    case GK_E_CREATE: {
        auto* link = reinterpret_cast<ConditionsLink*>(gk_vobj_get_data(dialog));
        gk_help_set_assoc(dialog, 2142, true);
        s = new (std::nothrow) DefinitionsState;
        if (s == nullptr) {
            FnShowError(4002, 0);
            CustTrace(1, "FnDlgRoutingDefinitions", "DLG: Message Routing Definitions || EVNT: Create");
            // Keeps the destroy event from deleting the caller's link as a DefinitionsState.
            gk_vobj_set_data(dialog, 0);
            gk_vobj_destroy(dialog);
            break;
        }
        s->link = link;
        s->dialog = dialog;
        s->filling = true;
        gk_vobj_set_data(dialog, reinterpret_cast<long>(s));
        // Copied before the sort and before a definition may be added below, so that Cancel takes
        // both back.
        s->saved = saveTable();
        s->endAtOpen = *link->end;
        RTR_SortTable();
        s->queue = link->queue;
        gk_vobj_set_title(dialog, ("Message Routing Definitions for Queue " + s->queue).c_str());
        gk_vobj_set_title(gk_win_get_ctl(dialog, 13),
                          ("A message in queue " + s->queue + " will be routed to the following queues").c_str());
        if (!RTR_InitBox(dialog, gk_win_get_ctl(dialog, 5), true)) break;
        int definition = RTR_FindDefinition(s->queue.c_str());
        // A queue without a definition gets one here, so that conditions have a record to stand
        // behind. When only displaying, the table is not extended and the list stays empty.
        if (definition == 0 && link->displayOnly == 0) {
            definition = RTR_AddDefinition(s->queue.c_str());
            if (definition < 0) {
                FnShowError(6601, 1, "4096");
                gk_vobj_destroy(dialog);
                break;
            }
        }
        if (definition > 0)
            s->defaultAtOpen = fieldText(CustRouteTable[definition].defaultQueue, sizeof CustRouteTable[definition].defaultQueue);
        selectTarget(gk_win_get_ctl(dialog, 5), s->defaultAtOpen);
        RTR_ListConditions(gk_win_get_ctl(dialog, 4), s->queue.c_str(), &s->first);
        enable(dialog, {5, 8}, true);
        // When only displaying, the buttons that change something and OK are off. Button 8 stays
        // on, since it also opens a condition for viewing.
        enable(dialog, {6, 7, 9, 10, CTL_OK}, link->displayOnly == 0);
        gk_vobj_set_title(gk_win_get_ctl(dialog, 8), link->displayOnly == 0 ? "~Edit" : "D~isplay");
        s->filling = false;
        break;
    }
    case GK_E_CONTROL: {
        if (s == nullptr || s->filling) break;
        const int16_t displayOnly = s->link->displayOnly;
        switch (ev->ctlId) {
        case CTL_OK: {
            if (displayOnly != 0) break;
            const int definition = RTR_FindDefinition(s->queue.c_str());
            if (definition != 0) {
                const std::string target = selText(gk_win_get_ctl(dialog, 5));
                // Written in any case; the audit text and the dirty flag follow only when the
                // target differs from the one at opening.
                copyName(CustRouteTable[definition].defaultQueue, sizeof CustRouteTable[definition].defaultQueue, target);
                if (target != s->defaultAtOpen) {
                    audit(s, "CHANGED Default of " + s->queue + " to " + target);
                    *s->link->dirty = DIRTY_CHANGED;
                }
            }
            RTR_SortTable();
            gk_vobj_destroy(dialog);
            break;
        }
        case CTL_CANCEL: cancelDefinitions(s); break;
        case CTL_HELP: qrx_KVFX_DisplayTopic(dialog, ev); break;
        case 5:
            // The box stays usable when only displaying, but a selection is put back to the
            // default queue at opening.
            if (displayOnly != 0 && ev->action == GK_CA_SELECT) {
                s->filling = true;
                selectTarget(gk_win_get_ctl(dialog, 5), s->defaultAtOpen);
                s->filling = false;
                gk_beep();
            }
            break;
        case 6:
        case 8:
        case 4: {
            // A double click on a line does the same as button 8; other actions in the list do
            // nothing here.
            if (ev->ctlId == 4 && ev->action != GK_CA_DBLCLICK) break;
            if (ev->ctlId == 6 && displayOnly != 0) break;
            ConditionRequest q;
            q.defs = s;
            q.displayOnly = ev->ctlId == 6 ? 0 : displayOnly;
            const int result = ev->ctlId == 6 ? RTR_AddCondition(s, &q) : RTR_EditCondition(s, &q);
            gk_set_focus(gk_win_get_ctl(dialog, ev->ctlId == 6 ? 6 : 8));
            // Both are needed: the first tells that a record was there to edit, the second that
            // the user stored it.
            if (result == 1 && q.result == 1) *s->link->dirty = DIRTY_CHANGED;
            break;
        }
        case 7:
            if (displayOnly == 0) RTR_CopyCondition(s);
            break;
        case 9:
            if (displayOnly == 0) RTR_DeleteCondition(s);
            gk_set_focus(gk_win_get_ctl(dialog, 9));
            break;
        case 10: {
            if (displayOnly != 0) break;
            CopyRequest q;
            q.defs = s;
            q.position = selectedLine(s) + 1;
            // q may live on the stack because the modal dialogs that use it have ended when this
            // call returns.
            if (gk_dlg_create_res(GK_MODAL, 143, getHandler, reinterpret_cast<long>(&q)) == 0) {
                FnShowError(4014, 0);
                CustTrace(1, "FnDlgRoutingDefinitions", "PB: Get || EVNT: Control: %s",
                          "Error when calling dialog 'Get Routing Definition'");
            }
            gk_set_focus(gk_win_get_ctl(dialog, 10));
            if (q.result == 1) *s->link->dirty = DIRTY_CHANGED;
            refill(s, q.result == 1 ? q.position : -1);
            break;
        }
        default: break;
        }
        break;
    }
    case GK_E_CLOSE:
        if (s != nullptr) cancelDefinitions(s);
        break;
    case GK_E_DESTROY:
        gk_help_set_assoc(dialog, 0, true);
        delete s;
        gk_vobj_set_data(dialog, 0);
        break;
    default: break;
    }
    return 0;
}
