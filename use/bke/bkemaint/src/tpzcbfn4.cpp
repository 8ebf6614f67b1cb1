// The key list of the bilateral keys dialog: one line per key slot view, the
// copies of the views the lines show (the key line list, kept in step with
// the list control), the state words, the transaction references, the
// buttons by the selected keys and the default valid-from date of a new key.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bkekeys.h"
#include "bkemaint/bkedefs.h"
#include "bkutilty/bkrecord.h"
#include "bkutilty/fields.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "loglibry/loglibry.h"
#include "usereqs/dates.h"

namespace {

constexpr const char* kSource = "tpzcbfn4";
// The furthest column range compared below starts at 62 and has 17 characters, so a line padded to
// 96 covers it.
constexpr int kLineSize = 96;

// Head of the list, in the order of adding. The list owns its nodes; a view's copy pointer only
// refers to one.
bk_line_s* keyLines = nullptr;

// Indexed by the state number, so the order is fixed: 4 gives Await MT967. Entry 0 only fills the
// place, since state 0 gets its word from the dates.
const char* const kWords[] = {"",
                              "Await MT961",
                              "Await MT962",
                              "Await MT963",
                              "Await MT967",
                              "Disabled",
                              "Discontinued",
                              "Timeout MT967",
                              "Timeout MT961",
                              "Timeout MT962",
                              "Timeout MT963",
                              "Error detected by CBT",
                              "Error detected by Correspondent",
                              "Discontinue error"};

std::string today() {
    char date[16] = {};
    get_gm_date13(date);
    return std::string(date, 6);
}

std::string lineOf(const bk_line_s* v) {
    char text[kLineSize];
    FnKeyLineText(v, text, sizeof text);
    return text;
}

std::string entry(GkWin list, int i) {
    char text[kLineSize + 8] = {};
    if (gk_list_get_elt(list, i, text, sizeof text) == nullptr) return "";
    std::string s = text;
    s.resize(kLineSize, ' ');
    return s;
}

// Each pair is a start column and a length. compare throws when the start lies beyond the end of a
// string, hence the padded lines. The empty string entry can return already differs in the first
// range, which must therefore start at 0.
bool sameColumns(const std::string& a, const std::string& b, std::initializer_list<std::pair<int, int>> columns) {
    for (auto [at, n] : columns)
        if (a.compare(at, n, b, at, n) != 0) return false;
    return true;
}

std::string padded(const std::string& s) {
    std::string out = s;
    out.resize(kLineSize, ' ');
    return out;
}

bool approvedPreag(const auth_sxxx& r) { return bkrec::approved(r)->ownPeriod != 0; }

void enable(GkWin dlg, int id, bool on) { gk_vobj_set_enabled(gk_win_get_ctl(dlg, id), on); }

}  // namespace

// Only state 0 depends on the dates: a key that ends today is not yet Previous, one that starts
// today is already Current, and a null or empty valid-to means no end. A state outside 0 to 13
// leaves the text empty. The longest word has 31 characters, so text needs 32 bytes.
void FnKeyStateText(short state, char* text, int, const char* validFrom, const char* validTo) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    text[0] = '\0';
    if (state == 0) {
        const std::string now = today();
        if (validTo != nullptr && validTo[0] != '\0' && fCmpDate(validTo, now.c_str()) < 0)
            std::strcpy(text, "Previous");
        else if (fCmpDate(validFrom, now.c_str()) <= 0)
            std::strcpy(text, "Current");
        else
            std::strcpy(text, "Future");
    } else if (state >= 1 && state <= 13) {
        std::strcpy(text, kWords[state]);
    }
}

// Adds the view's line at the end of the list control and a copy of the view to keyLines. The node
// is allocated first, so that a failure returns null with the list and the view unchanged.
bk_line_s* FnAddKeyLine(GkWin list, bk_line_s* view) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    auto* node = static_cast<bk_line_s*>(std::malloc(sizeof(bk_line_s)));
    if (node == nullptr) {
        FnLogMessage(4002, 1, const_cast<char*>(kSource), const_cast<char*>("FnAddKeyLine"), 8, 0, nullptr);
        return nullptr;
    }
    xvt_list_add(list, -1, lineOf(view).c_str());
    view->list_index = gk_list_count(list) - 1;
    *node = *view;
    // The list's copy never holds a key value.
    std::memset(node->key_value, 0, sizeof node->key_value);
    // The struct copy brought along the view's own pointers, which must not stay in the node.
    node->link = nullptr;
    node->copy = nullptr;
    view->copy = node;
    bk_line_s** at = &keyLines;
    while (*at != nullptr) at = &(*at)->link;
    *at = node;
    return node;
}

bk_line_s* FnKeyLines() { return keyLines; }

void FnFreeNodeList(void* first) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    // Each node's first field is its next pointer.
    while (first != nullptr) {
        void* next = *static_cast<void**>(first);
        std::free(first);
        first = next;
    }
}

void FnFreeKeyLines() {
    FnFreeNodeList(keyLines);
    keyLines = nullptr;
}

// Compares the first four columns, the status word (28 to 58) and columns 62 to 78 with a line
// built afresh from each node. The first match wins.
bk_line_s* FnFindKeyLine(const char* text) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    const std::string e = padded(text);
    for (bk_line_s* n = keyLines; n != nullptr; n = n->link)
        if (sameColumns(e, padded(lineOf(n)), {{0, 4}, {28, 31}, {62, 17}})) return n;
    return nullptr;
}

// Removes a row and its node together and returns 1, or returns 0 for a null node or when no row
// matches. The row is found by its text, not by list_index. After a 1 the caller must not use the
// node again.
int FnRemoveKeyLine(bk_line_s* node, GkWin list) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    if (node == nullptr) return 0;
    const std::string want = padded(lineOf(node));
    const int count = gk_list_count(list);
    for (int i = 0; i < count; ++i) {
        if (!sameColumns(entry(list, i), want, {{0, 7}, {10, 6}, {19, 6}, {28, 1}, {62, 8}})) continue;
        for (bk_line_s** at = &keyLines; *at != nullptr; at = &(*at)->link)
            if (*at == node || sameColumns(padded(lineOf(*at)), want, {{0, 7}, {10, 6}, {19, 6}, {28, 1}, {62, 8}})) {
                bk_line_s* gone = *at;
                *at = gone->link;
                std::free(gone);
                break;
            }
        gk_list_rem(list, i);
        // The entries below it moved up one place.
        for (bk_line_s* n = keyLines; n != nullptr; n = n->link)
            if (n->list_index > i) --n->list_index;
        return 1;
    }
    return 0;
}

// Drops the oldest of the three keys that start at slot first and moves the other two down. Slots
// 0 to 2 are the send side and 3 to 5 the receive side, so first must be 0 or 3. An empty first
// slot leaves all as it is.
int FnShiftKeySlots(bk_work_s* state, GkWin list, int first) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    bk_line_s** v = state->lines + first;
    bk_line_s* oldest = v[0];
    if (oldest == nullptr) return 0;
    // pair is the slot of a partner view, negative for none. The partner outlives the oldest view,
    // so it takes the direction of its own side and, if it had no line, gets one.
    if (oldest->pair >= 0 && state->lines[oldest->pair] != nullptr) {
        bk_line_s* other = state->lines[oldest->pair];
        other->pair = -1;
        std::strcpy(other->direction, oldest->pair > 2 ? "Receive" : "Send");
        if (other->copy == nullptr) FnAddKeyLine(list, other);
    }
    if (FnRemoveKeyLine(oldest->copy, list) == 0) FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
    // Unlike a memset before free, this call is not optimized away, so the key value does not stay
    // in the released memory.
    explicit_bzero(oldest->key_value, sizeof oldest->key_value);
    std::free(oldest);
    for (int i = 0; i < 2; ++i) {
        v[i] = v[i + 1];
        bk_line_s* moved = v[i];
        if (moved == nullptr) continue;
        --moved->id;
        if (moved->copy != nullptr) --moved->copy->id;
        // The partner refers back by slot number: with first 3, a view moving from slot 4 to 3
        // sets its partner's pair to 3.
        if (moved->pair >= 0 && state->lines[moved->pair] != nullptr)
            state->lines[moved->pair]->pair = first + i;
    }
    v[2] = nullptr;
    return 0;
}

int FnAddTrnLine(GkWin dlg, const char* text, int) {
    xvt_list_add(gk_win_get_ctl(dlg, BKE_KEY_TRN_LIST), -1, text);
    return 0;
}

void FnFillTrnList(GkWin dlg, const auth_sxxx* record) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    const struct {
        const char* ref;
        const char* suffix;
    } refs[] = {{record->trn_init_snd, " - sent by initiator"},
                {record->trn_init_rcv, " - received by initiator"},
                {record->trn_resp_snd, " - sent by responder"},
                {record->trn_resp_rcv, " - received by responder"}};
    for (const auto& r : refs) {
        // At most 16 characters are read, so a full field needs no terminator.
        const std::string ref(r.ref, strnlen(r.ref, 16));
        if (!ref.empty()) FnAddTrnLine(dlg, (ref + r.suffix).c_str(), 0);
    }
}

// A new key needs an approved pre-agreement and no Future key, or just one when the type is '2' or
// higher. With one Future key, type '1' gives a disabled Details and type '2' an enabled New.
void FnSetKeyButtons(bk_work_s* state, GkWin dlg, const int32_t*) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    enable(dlg, BKE_KEY_CHDATE, false);
    enable(dlg, BKE_KEY_DISC, false);
    int future = 0;
    for (const bk_line_s* v : state->lines)
        if (v != nullptr && std::strcmp(v->status, "Future") == 0) ++future;
    const char type = static_cast<char>(state->record.val_pr[0]);
    GkWin button = gk_win_get_ctl(dlg, BKE_KEY_NEW);
    if (approvedPreag(state->record) && (future == 0 || (future == 1 && type >= '2'))) {
        gk_vobj_set_title(button, "New");
        gk_vobj_set_enabled(button, true);
        state->selected = -1;
    } else {
        gk_vobj_set_title(button, "Details");
        gk_vobj_set_enabled(button, false);
    }
}

// Does nothing when selected is outside 0 to 5 or its slot is empty. Without an approved
// pre-agreement the discontinue and change-date buttons stay as they were.
void FnSetSelKeyButtons(bk_work_s* state, GkWin dlg) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    const bk_line_s* v = state->selected >= 0 && state->selected < 6 ? state->lines[state->selected] : nullptr;
    if (v == nullptr) return;
    const bool manual = v->bk_id[0] == 'M';
    if (approvedPreag(state->record)) {
        enable(dlg, BKE_KEY_DISC, (v->state == 0 || v->state == 4) && !manual);
        enable(dlg, BKE_KEY_CHDATE, std::strcmp(v->status, "Future") == 0);
    }
    GkWin button = gk_win_get_ctl(dlg, BKE_KEY_NEW);
    gk_vobj_set_title(button, "Details");
    gk_vobj_set_enabled(button, manual);
}

// Returns 1 only if each selected row can be discontinued; no selection or a row without a node
// gives 0. On the way state->selected becomes the slot of the last selected row that a view's copy
// stands for.
int FnCheckSelDiscontinue(GkWin dlg, bk_work_s* state) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    GkWin list = gk_win_get_ctl(dlg, BKE_KEY_LIST);
    const int count = gk_list_get_sel_count(list);
    if (count <= 0) return 0;
    int rows[6] = {};
    const int got = gk_list_get_sel_indexes(list, rows, 6);
    int all = 1;
    for (int i = 0; i < got; ++i) {
        const bk_line_s* n = FnFindKeyLine(entry(list, rows[i]).c_str());
        if (n == nullptr) {
            FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
            return 0;
        }
        for (int k = 0; k < 6; ++k)
            if (state->lines[k] != nullptr && state->lines[k]->copy == n) state->selected = k;
        if (!((n->state == 0 || n->state == 4 || n->state == 13) && n->bk_id[0] != 'M')) all = 0;
    }
    return all;
}

void FnDefaultValidFrom(char* date, bk_work_s* state, int slot) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    const std::string now = today();
    const std::string p(bkrec::approved(state->record)->date, 6);
    const bool later = fCmpDate(p.c_str(), now.c_str()) > 0;
    std::string out;
    // Slots 0 and 3 are the first of their side and have no previous key: slot 3 must not look at
    // slot 2.
    bk_line_s* previous = slot % 3 != 0 ? state->lines[slot - 1] : nullptr;
    if (previous == nullptr) {
        out = later ? p : now;
    } else if (later) {
        // The pre-agreement starts after today, so the previous key now ends on that day and, if
        // it had run out, is Current again. fncCheckCorrectKeyState carries the new word to the
        // list row.
        out = p;
        std::snprintf(previous->valid_to, sizeof previous->valid_to, "%s", p.c_str());
        if (std::strcmp(previous->status, "Previous") == 0) std::strcpy(previous->status, "Current");
    } else {
        // The new key follows on without a gap: a previous end three days ahead gives that day, an
        // end already past gives today.
        out = fCmpDate(previous->valid_to, now.c_str()) < 0 ? now : previous->valid_to;
    }
    std::memcpy(date, out.c_str(), 6);
    date[6] = '\0';
}

// Updates the rows of views whose status has changed since their copy was taken. Returns 12 at the
// first row not found, with the later views left undone.
short fncCheckCorrectKeyState(bk_work_s* state, GkWin dlg) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    GkWin list = gk_win_get_ctl(dlg, BKE_KEY_LIST);
    for (bk_line_s* v : state->lines) {
        if (v == nullptr || v->copy == nullptr || std::strcmp(v->copy->status, v->status) == 0) continue;
        // The row still shows the old status, so it is looked up by the copy's line, not the
        // view's.
        const std::string want = padded(lineOf(v->copy));
        const int count = gk_list_count(list);
        int found = -1;
        for (int i = 0; i < count && found < 0; ++i)
            if (sameColumns(entry(list, i), want, {{0, 7}, {28, 31}, {62, 17}})) found = i;
        if (found < 0) {
            QRXProgTrace("     ", 1, kSource, "fncCheckCorrectKeyState", "", 12, 12, __FILE__, __LINE__,
                         "Unable to correct status of BK");
            return 12;
        }
        char word[40];
        // Padded to all 31 status columns, so that Current written over Discontinued leaves no
        // rest and the columns behind keep their place.
        std::snprintf(word, sizeof word, "%-31.31s", v->status);
        char text[kLineSize + 8] = {};
        gk_list_get_elt(list, found, text, sizeof text);
        std::string line = text;
        line.resize(std::max<std::size_t>(line.size(), 59), ' ');
        line.replace(28, 31, word);
        gk_list_set_elt(list, found, line.c_str());
        // The next call searches with the copy's status, so it must equal the word now in the row.
        std::snprintf(v->copy->status, sizeof v->copy->status, "%s", v->status);
    }
    return 0;
}

// Stops at count or at the end of the chain, whichever comes first.
void FnFillApproveList(GkWin list, const bke_rel_s* first, int count) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    int n = 0;
    for (const bke_rel_s* r = first; r != nullptr && n < count; r = r->next, ++n) {
        char line[40];
        std::snprintf(line, sizeof line, "%-8.8s     %8.8s", r->own_dest, r->cor_dest);
        xvt_list_add(list, 0, line);
    }
}
