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
constexpr int kLineSize = 96;

KeyLineNode* keyLines = nullptr;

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

// The valid-to column of the view: blank for a receive key when the setting
// hides the end date of the last uni-directional receive key.
const char* shownValidTo(const KeySlotView* v) {
    return BkeSettings.hide_end_date && std::strcmp(v->direction, "Receive") == 0 ? "" : v->valid_to;
}

std::string lineOf(const KeySlotView* v) {
    char text[kLineSize];
    std::snprintf(text, sizeof text, "%-7.7s   %-6.6s   %-6.6s   %-31.31s   %-17.17s", v->direction, v->valid_from,
                  shownValidTo(v), v->state_word, v->key_id);
    return text;
}

std::string entry(GkWin list, int i) {
    char text[kLineSize + 8] = {};
    if (gk_list_get_elt(list, i, text, sizeof text) == nullptr) return "";
    std::string s = text;
    s.resize(kLineSize, ' ');
    return s;
}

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

KeyLineNode* FnAddKeyLine(GkWin list, KeySlotView* view) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    auto* node = static_cast<KeyLineNode*>(std::malloc(sizeof(KeyLineNode)));
    if (node == nullptr) {
        FnLogMessage(4002, 1, const_cast<char*>(kSource), const_cast<char*>("FnAddKeyLine"), 8, 0, nullptr);
        return nullptr;
    }
    xvt_list_add(list, -1, lineOf(view).c_str());
    view->list_index = gk_list_count(list) - 1;
    *node = *view;
    node->next = nullptr;
    node->line = nullptr;
    view->line = node;
    KeyLineNode** at = &keyLines;
    while (*at != nullptr) at = &(*at)->next;
    *at = node;
    return node;
}

KeyLineNode* FnKeyLines() { return keyLines; }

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

KeyLineNode* FnFindKeyLine(const char* text) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    const std::string e = padded(text);
    for (KeyLineNode* n = keyLines; n != nullptr; n = n->next)
        if (sameColumns(e, padded(lineOf(n)), {{0, 4}, {28, 31}, {62, 17}})) return n;
    return nullptr;
}

int FnRemoveKeyLine(KeyLineNode* node, GkWin list) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    if (node == nullptr) return 0;
    const std::string want = padded(lineOf(node));
    const int count = gk_list_count(list);
    for (int i = 0; i < count; ++i) {
        if (!sameColumns(entry(list, i), want, {{0, 7}, {10, 6}, {19, 6}, {28, 1}, {62, 8}})) continue;
        for (KeyLineNode** at = &keyLines; *at != nullptr; at = &(*at)->next)
            if (*at == node || sameColumns(padded(lineOf(*at)), want, {{0, 7}, {10, 6}, {19, 6}, {28, 1}, {62, 8}})) {
                KeyLineNode* gone = *at;
                *at = gone->next;
                std::free(gone);
                break;
            }
        gk_list_rem(list, i);
        return 1;
    }
    return 0;
}

int FnShiftKeySlots(KeyDialogState* state, GkWin list, int first) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    KeySlotView** v = state->views + first;
    KeySlotView* oldest = v[0];
    if (oldest == nullptr) return 0;
    if (oldest->linked >= 0 && state->views[oldest->linked] != nullptr) {
        KeySlotView* other = state->views[oldest->linked];
        other->linked = -1;
        std::strcpy(other->direction, oldest->linked > 2 ? "Receive" : "Send");
        if (other->line == nullptr) FnAddKeyLine(list, other);
    }
    if (FnRemoveKeyLine(oldest->line, list) == 0) FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
    std::free(oldest);
    for (int i = 0; i < 2; ++i) {
        v[i] = v[i + 1];
        KeySlotView* moved = v[i];
        if (moved == nullptr) continue;
        --moved->sequence;
        if (moved->line != nullptr) --moved->line->position;
        if (moved->linked >= 0 && state->views[moved->linked] != nullptr)
            state->views[moved->linked]->linked = first + i;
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
        const std::string ref(r.ref, strnlen(r.ref, 16));
        if (!ref.empty()) FnAddTrnLine(dlg, (ref + r.suffix).c_str(), 0);
    }
}

void FnSetKeyButtons(KeyDialogState* state, GkWin dlg, const int32_t*) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    enable(dlg, BKE_KEY_CHDATE, false);
    enable(dlg, BKE_KEY_DISC, false);
    int future = 0;
    for (const KeySlotView* v : state->views)
        if (v != nullptr && std::strcmp(v->state_word, "Future") == 0) ++future;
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

void FnSetSelKeyButtons(KeyDialogState* state, GkWin dlg) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    const KeySlotView* v = state->selected >= 0 && state->selected < 6 ? state->views[state->selected] : nullptr;
    if (v == nullptr) return;
    const bool manual = v->key_id[0] == 'M';
    if (approvedPreag(state->record)) {
        enable(dlg, BKE_KEY_DISC, (v->state_code == 0 || v->state_code == 4) && !manual);
        enable(dlg, BKE_KEY_CHDATE, std::strcmp(v->state_word, "Future") == 0);
    }
    GkWin button = gk_win_get_ctl(dlg, BKE_KEY_NEW);
    gk_vobj_set_title(button, "Details");
    gk_vobj_set_enabled(button, manual);
}

int FnCheckSelDiscontinue(GkWin dlg, KeyDialogState* state) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    GkWin list = gk_win_get_ctl(dlg, BKE_KEY_LIST);
    const int count = gk_list_get_sel_count(list);
    if (count <= 0) return 0;
    int rows[6] = {};
    const int got = gk_list_get_sel_indexes(list, rows, 6);
    int all = 1;
    for (int i = 0; i < got; ++i) {
        const KeyLineNode* n = FnFindKeyLine(entry(list, rows[i]).c_str());
        if (n == nullptr) {
            FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
            return 0;
        }
        for (int k = 0; k < 6; ++k)
            if (state->views[k] != nullptr && state->views[k]->line == n) state->selected = k;
        if (!((n->state_code == 0 || n->state_code == 4 || n->state_code == 13) && n->key_id[0] != 'M')) all = 0;
    }
    return all;
}

void FnDefaultValidFrom(char* date, KeyDialogState* state, int slot) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    const std::string now = today();
    const std::string p(bkrec::approved(state->record)->date, 6);
    const bool later = fCmpDate(p.c_str(), now.c_str()) > 0;
    std::string out;
    KeySlotView* previous = slot % 3 != 0 ? state->views[slot - 1] : nullptr;
    if (previous == nullptr) {
        out = later ? p : now;
    } else if (later) {
        out = p;
        std::snprintf(previous->valid_to, sizeof previous->valid_to, "%s", p.c_str());
        if (std::strcmp(previous->state_word, "Previous") == 0) std::strcpy(previous->state_word, "Current");
    } else {
        out = fCmpDate(previous->valid_to, now.c_str()) < 0 ? now : previous->valid_to;
    }
    std::memcpy(date, out.c_str(), 6);
    date[6] = '\0';
}

short fncCheckCorrectKeyState(KeyDialogState* state, GkWin dlg) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    GkWin list = gk_win_get_ctl(dlg, BKE_KEY_LIST);
    for (KeySlotView* v : state->views) {
        if (v == nullptr || v->line == nullptr || std::strcmp(v->line->state_word, v->state_word) == 0) continue;
        const std::string want = padded(lineOf(v->line));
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
        std::snprintf(word, sizeof word, "%-31.31s", v->state_word);
        char text[kLineSize + 8] = {};
        gk_list_get_elt(list, found, text, sizeof text);
        std::string line = text;
        line.resize(std::max<std::size_t>(line.size(), 59), ' ');
        line.replace(28, 31, word);
        gk_list_set_elt(list, found, line.c_str());
        std::snprintf(v->line->state_word, sizeof v->line->state_word, "%s", v->state_word);
    }
    return 0;
}

void FnFillApproveList(GkWin list, const bke_rel_s* first, int count) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    int n = 0;
    for (const bke_rel_s* r = first; r != nullptr && n < count; r = r->next, ++n) {
        char line[40];
        std::snprintf(line, sizeof line, "%-8.8s     %8.8s", r->own_dest, r->cor_dest);
        xvt_list_add(list, 0, line);
    }
}
