// The Find dialog and the search kept in the user's defaults file, section
// "BIC", key "SEARCH_CRIT": bank, country, location, branch, nickname, bank
// name, city and subtype, "<empty>" for an empty value.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bicmaint.h"
#include "loglibry/loglibry.h"
#include "profilib/defaults.h"
#include "rdx/sqlcode.h"

namespace {

constexpr char kSection[] = "BIC";
constexpr char kKey[] = "SEARCH_CRIT";
// Written in place of an empty criterion and turned back into an empty one by ReadSearchCriteria,
// so both must use the same text.
constexpr char kEmpty[] = "<empty>";
enum : int {
    FND_OK = 1, FND_CANCEL = 2, FND_HELP = 3, FND_ALL = 5, FND_BANK = 16, FND_COUNTRY = 17, FND_LOCATION = 18,
    FND_BRANCH = 19, FND_NICK = 20, FND_NAME = 21, FND_CITY = 22, FND_SUBTYPE = 23,
};
// The last entry is a real choice here: four blanks are passed on as a criterion, whereas "*ALL*"
// leaves the subtype empty.
const char* const kSubtypes[] = {"BANK", "BEID", "BROK", "COOP", "CRES", "CSDS", "CUST", "DOME", "ETCP",
                                 "EXCH", "IMIS", "MONE", "NSFI", "NSWB", "PRXY", "PSPA", "REGI", "REPO",
                                 "SSPA", "SUPP", "TESP", "TRAD", "TRAV", "TRCO", "TRUS", "ZZZZ", "    "};

// Each entry ties an edit control to its limit and to its place in corr_search_s. The buffer that
// target returns must hold length + 1 characters, because accept writes up to that many.
struct Field {
    int id;
    std::size_t length;
    char kind;  // 'a' letters, 'n' letters and digits, 'w' nickname, 't' any text
    char* (*target)(corr_search_s&);
};
const Field kFields[] = {
    {FND_BANK, 4, 'a', [](corr_search_s& s) { return s.bank_code; }},
    {FND_COUNTRY, 2, 'a', [](corr_search_s& s) { return s.country_code; }},
    {FND_LOCATION, 2, 'n', [](corr_search_s& s) { return s.location_code; }},
    {FND_BRANCH, 3, 'n', [](corr_search_s& s) { return s.branch_code; }},
    {FND_NICK, 8, 'w', [](corr_search_s& s) { return s.nickname; }},
    {FND_NAME, 105, 't', [](corr_search_s& s) { return s.fin_inst; }},
    {FND_CITY, 35, 't', [](corr_search_s& s) { return s.city; }},
};

struct FindData {
    // Indexed directly by control id. The edits are 16 to 22, so a new edit with an id above 23
    // needs a larger array.
    std::string previous[24];  // the last accepted text of each edit
    bool guard = false;
};

std::string title(GkWin dlg, int id) {
    char text[128] = "";
    gk_vobj_get_title(gk_win_get_ctl(dlg, id), text, sizeof text);
    return text;
}

bool allowed(const Field& f, const std::string& text) {
    // An empty text is allowed for each field. The nickname also takes '%' and '_', the wildcards
    // of SQL LIKE, and the kind 't' is limited by length alone.
    if (text.size() > f.length) return false;
    for (unsigned char c : text) {
        switch (f.kind) {
        case 'a': if (!std::isalpha(c) && c != ' ') return false; break;
        case 'n': if (!std::isalnum(c) && c != ' ') return false; break;
        case 'w': if (!std::isalnum(c) && c != '%' && c != '_') return false; break;
        default: break;
        }
    }
    return true;
}

// What a field of the stored search shows: a BIC part up to its first '_',
// the bank name without its trailing blanks.
std::string shown(const Field& f, const corr_search_s& s) {
    // The cast is needed because target takes a non-const reference; the record is only read here.
    std::string v = f.target(const_cast<corr_search_s&>(s));
    // A country stored as "D_" shows as "D". Without a '_', find returns npos and substr keeps the
    // whole text.
    if (f.kind == 'a' || f.kind == 'n') v = v.substr(0, v.find('_'));
    if (f.id == FND_NAME) v = v.substr(0, v.find_last_not_of(' ') + 1);
    return v;
}

void setText(GkWin dlg, FindData* data, int id, const std::string& text) {
    // Keeps FindHandler from treating the program's own change of the text as typing.
    data->guard = true;
    gk_vobj_set_title(gk_win_get_ctl(dlg, id), text.c_str());
    data->previous[id] = text;
    data->guard = false;
}

void showCriteria(GkWin dlg, FindData* data, bool all) {
    for (const Field& f : kFields) {
        // Ticking "all" blanks and disables the edits but leaves g.search alone, so unticking it
        // brings the active search back.
        setText(dlg, data, f.id, all || !g.searchActive ? "" : shown(f, g.search));
        gk_vobj_set_enabled(gk_win_get_ctl(dlg, f.id), !all);
    }
    GkWin subtype = gk_win_get_ctl(dlg, FND_SUBTYPE);
    // Entry 0 is "*ALL*", which the create event adds first. It stays selected unless an active
    // search names a subtype.
    gk_list_set_sel(subtype, 0, true);
    if (!all && g.searchActive && g.search.subtype[0] != '\0') gk_list_set_sel_text(subtype, g.search.subtype, 4);
    gk_vobj_set_enabled(subtype, !all);
}

void accept(GkWin dlg) {
    if (gk_ctl_is_checked(gk_win_get_ctl(dlg, FND_ALL))) {
        g.searchActive = false;
        g.search = corr_search_s{};
        g.refreshPending = true;
        gk_vobj_destroy(dlg);
        return;
    }
    corr_search_s s{};
    // Becomes true when a field or the subtype is filled in. A search without a criterion is
    // refused, since the "all" box exists for that.
    bool any = false;
    for (const Field& f : kFields) {
        const std::string v = title(dlg, f.id);
        std::snprintf(f.target(s), f.length + 1, "%s", v.c_str());
        any = any || !v.empty();
    }
    char subtype[16] = "";
    gk_list_get_sel_text(gk_win_get_ctl(dlg, FND_SUBTYPE), subtype, sizeof subtype);
    if (std::strcmp(subtype, "*ALL*") != 0) std::snprintf(s.subtype, sizeof s.subtype, "%s", subtype);
    any = any || s.subtype[0] != '\0';
    if (!any) {
        trace_msg(3571, "Find");
        InfoEvent(3571);
        return;
    }
    char* list = nullptr;
    int32_t matching = 0, returned = 0;
    // A trial run of the search: only the number of matches matters, so the returned list is freed
    // on both paths below.
    const int16_t rc = QRXFindFirstBIC(&s, &list, &matching, &returned, kPage);
    // "Not found" is not an error here. It goes on to the test for zero matches, which informs the
    // user and keeps the dialog open with its entries.
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        std::free(list);
        const std::string code = std::to_string(rc) + ", function QRXFindFirstBIC";
        trace_msg(3520, "Find", code.c_str());
        ErrorEvent(3520, code.c_str());
        return;
    }
    std::free(list);
    if (matching == 0) {
        trace_msg(3572, "Find");
        InfoEvent(3572);
        return;
    }
    // Reached only with at least one match, so a failed or empty search leaves the previous one in
    // force.
    g.search = s;
    g.searchActive = true;
    g.refreshPending = true;
    gk_vobj_destroy(dlg);
}

long FindHandler(GkWin dlg, GkEvent* ev) {
    // Points to the FindData on the stack of FindDialog, handed over as a long when the dialog was
    // created.
    auto* data = reinterpret_cast<FindData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
    case GK_E_CREATE: {
        gk_help_set_assoc(dlg, 1030, true);
        GkWin subtype = gk_win_get_ctl(dlg, FND_SUBTYPE);
        gk_help_set_assoc(subtype, 1019);
        xvt_list_add(subtype, -1, "*ALL*");
        for (const char* t : kSubtypes) xvt_list_add(subtype, -1, t);
        gk_ctl_set_checked(gk_win_get_ctl(dlg, FND_ALL), !g.searchActive);
        showCriteria(dlg, data, !g.searchActive);
        break;
    }
    case GK_E_CONTROL:
        if (ev->ctlId == FND_ALL && ev->action == GK_CA_CLICK) {
            // The handler flips the box itself: it reads the present state, sets the opposite and
            // then adapts the fields to it.
            const bool all = !gk_ctl_is_checked(ev->ctl);
            gk_ctl_set_checked(ev->ctl, all);
            showCriteria(dlg, data, all);
        } else if (ev->action == GK_CA_CHANGE && !data->guard) {
            for (const Field& f : kFields) {
                if (f.id != ev->ctlId) continue;
                std::string text = title(dlg, f.id);
                if (!allowed(f, text)) {
                    gk_beep();
                    text = data->previous[f.id];
                } else {
                    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
                // The control is rewritten only if the text was refused or upper-cased, as when
                // "ba" becomes "BA". The selection is then set to the end, so that typing goes on
                // after the last character.
                if (text != title(dlg, f.id)) {
                    setText(dlg, data, f.id, text);
                    gk_edit_set_selection(ev->ctl, static_cast<long>(text.size()), static_cast<long>(text.size()));
                }
                data->previous[f.id] = text;
            }
        } else if (ev->action == GK_CA_CLICK) {
            if (ev->ctlId == FND_OK) accept(dlg);
            if (ev->ctlId == FND_CANCEL) gk_vobj_destroy(dlg);
        }
        break;
    case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
    default: break;
    }
    return 0;
}

void traceStep(const char* step, const char* call) {
    QRXProgTrace("     ", 1, "bicmaint", "SearchCriteria", call, 0, qrxrc_reason, __FILE__, __LINE__,
                 bicMessage(3543, step, call).c_str());
}

}  // namespace

void FindDialog() {
    FindData data;
    // The local data outlives the dialog because the modal call returns only when the dialog has
    // ended. A zero result during the end of the application is not reported as an error.
    if (gk_dlg_create_res(GK_MODAL, DLG_FIND, FindHandler, reinterpret_cast<long>(&data)) == 0 && !gk_app_ending())
        gk_dm_error("Can't open dialog");
}

void ReadSearchCriteria() {
    // Cleared first, so that each early return or failed step below leaves the program without an
    // active search.
    g.searchActive = false;
    if (g.home.empty()) {
        QRXProgTrace("     ", 1, "bicmaint", "SearchCriteria", "", 0, 0, __FILE__, __LINE__,
                     bicMessage(3543, "read", "HOME variable not set").c_str());
        return;
    }
    g.searchPathKnown = true;
    if (GetAndOpenDefaultsFile(0) != 0) {
        // Only a lack of memory is traced. Other failures to open the file pass silently and mean
        // that there is no stored search.
        if (qrxrc_reason == QRXRC_NO_MEMORY) traceStep("read", "OpenDefaultsFile");
        return;
    }
    char key[32];
    std::snprintf(key, sizeof key, "%s,%s", kSection, kKey);
    unsigned short n = 0, length = 0;
    if (ReadDefaultsFile(0) != 0) {
        // The dimensions tell how many values the key holds and how long they are, for the array
        // allocated next. Fewer than 8 values are refused, because the loop below reads exactly 8.
        traceStep("read", "ReadDefaultsFile");
    } else if (QRXRCGetDefaultDimensions(key, &n, &length) != 0 || n < 8) {
        traceStep("read", "QRXRCGetDefaultDimensions");
    } else if (char** values = QRXRCNewPtrArray(n, length); values == nullptr) {
        traceStep("read", "QRXRCNewPtrArray");
    } else {
        // Here 0 counts as the failure, unlike the calls around it, where 0 means success.
        if (QRXRCGetDefault(key, values) == 0) {
            traceStep("read", "QRXRCGetDefault");
        } else {
            corr_search_s s{};
            // The order must match the values array in WriteSearchCriteria, since the file holds
            // the criteria by position and not by name.
            char* targets[] = {s.bank_code, s.country_code, s.location_code, s.branch_code,
                               s.nickname,  s.fin_inst,     s.city,          s.subtype};
            const std::size_t widths[] = {sizeof s.bank_code, sizeof s.country_code, sizeof s.location_code,
                                          sizeof s.branch_code, sizeof s.nickname, sizeof s.fin_inst,
                                          sizeof s.city, sizeof s.subtype};
            for (int i = 0; i < 8; ++i)
                if (std::strcmp(values[i], kEmpty) != 0) std::snprintf(targets[i], widths[i], "%s", values[i]);
            g.search = s;
            g.searchActive = true;
        }
        QRXRCFreePtrArray(values);
    }
    // Reached by each path after a successful open, including those on which a step failed.
    CloseDefaultsFile();
}

bool WriteSearchCriteria() {
    unsigned short rc = GetAndOpenDefaultsFile(QRXRC_OPEN_CREATE | QRXRC_OPEN_LOCK);
    // Return code 4 with this reason means that the file has just been created. That is a success,
    // but there is nothing to read or remove yet.
    const bool created = rc == 4 && qrxrc_reason == QRXRC_CREATED;
    if (rc != 0 && !created) {
        traceStep("write", "GetAndOpenDefaultsFile");
        return false;
    }
    bool ok = true;
    if (!created) {
        if (ReadDefaultsFile(0) != 0) {
            traceStep("write", "ReadDefaultsFile");
            // The old section goes first, so the new entry replaces it. A section that does not
            // exist is no error, and with no active search the removal is all that changes.
            ok = false;
        } else if (QRXRCRmvDefault(kSection, nullptr) != 0 && qrxrc_reason != QRXRC_NOT_FOUND &&
                   qrxrc_reason != QRXRC_EMPTY_LIST) {
            traceStep("write", "QRXRCRmvDefault");
            ok = false;
        }
    }
    if (ok && g.searchActive) {
        char** slots = QRXRCNewPtrArray(10, 110);
        if (slots == nullptr) {
            traceStep("write", "QRXRCNewPtrArray");
            ok = false;
        } else {
            // Slot 0 carries the name with a leading '@', and an empty slot follows the last one
            // used. The section is added first, then the key inside it.
            std::snprintf(slots[0], 111, "@%s", kSection);
            slots[1][0] = '\0';
            ok = QRXRCAddDefault("", slots) == 0;
            const char* values[] = {g.search.bank_code, g.search.country_code, g.search.location_code,
                                    g.search.branch_code, g.search.nickname, g.search.fin_inst,
                                    g.search.city, g.search.subtype};
            std::snprintf(slots[0], 111, "@%s", kKey);
            // The criteria fill slots 1 to 8. An empty one is written as a visible text, because
            // an empty slot is what closes the list in slot 9.
            for (int i = 0; i < 8; ++i) std::snprintf(slots[i + 1], 111, "%s", values[i][0] ? values[i] : kEmpty);
            slots[9][0] = '\0';
            if (ok) ok = QRXRCAddDefault(kSection, slots) == 0;
            if (!ok) traceStep("write", "QRXRCAddDefault");
            QRXRCFreePtrArray(slots);
        }
    }
    // The file is written only if the steps before succeeded; after a failure it is just closed.
    if (ok && WriteDefaultsFile() != 0) {
        traceStep("write", "WriteDefaultsFile");
        ok = false;
    }
    CloseDefaultsFile();
    return ok;
}
