// The three windows that open from the relationship dialog: the address
// window (browse the correspondents of a destination, or keep the address
// text of a KMA), the view of the approved pre-agreement and the list of the
// other relationships of the same institutions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bkemaint/bkequery.h"
#include "corrlkup/corrlkup.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "helpbind/helpbind.h"
#include "preagintern.h"

// The relationship check fetches its list through this pointer, so the lookup can be exchanged at
// run time. A replacement has to hand back in first a node list that BKEFreeInstList can free,
// because the check frees it that way.
int32_t (*preag_rel_inst_list)(const char*, const char*, bke_inst_holder_s*) = RelInstList;

namespace {

const char kSource[] = "preagwin";
// The limit counts the text as areaText joins it, with two characters for each line break: lines
// of 99 and 99 characters make 99 + 2 + 99 = 200 and just pass.
constexpr size_t kAddressMax = 200;
const char kTooLongTyping[] = "Entry in text field has to be limited to 200 characters !\n(including control characters)";

// --- The address window ----------------------------------------------------

enum : int { kOk = 1, kCancel = 2, kShown = 3, kList = 4, kBack = 5, kForward = 6, kBicLabel = 7, kText = 199 };

// The label "BIC:" has an id of its own: the Cancel button holds 2.
const GkCtlDef kAddressDef[] = {
    {GK_DEF_WINDOW, PREAG_ADDR_WIN_ID, {401, 395, 753, 623}, "Correspondents Address", 0, 0},
    {GK_CTL_TEXT, kBicLabel, {24, 26, 72, 44}, "BIC:", 0, 0},
    {GK_CTL_TEXT, kShown, {80, 26, 200, 44}, "", 0, 0},
    {GK_CTL_LISTBOX, kList, {24, 65, 328, 162}, "", GK_F_INVISIBLE, 0},
    {GK_CTL_MLTEXT, kText, {24, 65, 328, 162}, "", 0, 0},
    {GK_CTL_BUTTON, kBack, {24, 182, 80, 204}, "<<", 0, 0},
    {GK_CTL_BUTTON, kForward, {88, 182, 144, 204}, ">>", 0, 0},
    {GK_CTL_BUTTON, kOk, {160, 182, 240, 204}, "OK", GK_F_DEFAULT, 0},
    {GK_CTL_BUTTON, kCancel, {248, 182, 328, 204}, "Cancel", 0, 0},
    {GK_DEF_END, 0, {}, "", 0, 0},
};

// State of the one address window. It is filled by addressCreate and reset by addressEnd, so win
// is 0 while no window is open.
struct AddressWindow {
    GkWin win = 0;
    RelationDlgData* data = nullptr;
    bool kma = false;       // the KMA address window, else the correspondent search
    bool editable = false;
    long font = 0;
    // The correspondent destination as it was when the window opened; Cancel writes it back. It
    // holds 8 characters and the terminator.
    char remembered[9] = {};
    // The BICs shown so far, oldest first, and the one shown.
    std::vector<std::string> history;
    // Index into history of the BIC on display. When at + 1 reaches the size of history, going
    // forward has to fetch another BIC.
    size_t at = 0;
    // The number of BICs that match, as reported by the first search. Once history has grown to
    // this size there is nothing more to fetch.
    int32_t matching = 0;
};
// Held at file level because the create, button and destroy events arrive as separate calls, and
// preag_close_sub_windows must also find the window without a handle.
AddressWindow address;

// Fills the whole field with zeros and cuts the text at size - 1, so the result is terminated.
// With size 9, "CORRDEFF100" becomes "CORRDEFF". The size must be at least 1, since size - 1 would
// wrap at 0.
void copy(char* to, size_t size, const std::string& from) {
    std::memset(to, 0, size);
    std::memcpy(to, from.data(), std::min(from.size(), size - 1));
}

// A text of blanks alone comes back empty, which showBic uses to recognise the lines it drops.
std::string trimmed(std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// The paragraphs of the text area joined, CR LF between them.
std::string areaText(GkWin win) {
    GkWin area = gk_win_get_ctl(win, kText);
    std::string text;
    const int n = gk_tx_get_num_pars(area);
    for (int i = 0; i < n; ++i) {
        // Larger than kAddressMax, so a paragraph within the limit fits whole. Zeroed on each pass
        // so that no rest of the previous paragraph can show.
        char par[512] = {};
        gk_tx_get_par(area, i, par, sizeof par);
        if (i > 0) text += "\r\n";
        text += par;
    }
    return text;
}

// The counterpart of areaText: cuts the text at each CR LF and adds the pieces as paragraphs. A
// text without CR LF, the empty one included, gives exactly one paragraph.
void showText(GkWin win, const std::string& text) {
    GkWin area = gk_win_get_ctl(win, kText);
    gk_tx_clear(area);
    size_t from = 0;
    for (;;) {
        const size_t end = text.find("\r\n", from);
        // For the last piece the count is npos, which makes substr run to the end of the text.
        gk_tx_add_par(area, text.substr(from, end == std::string::npos ? std::string::npos : end - from).c_str());
        if (end == std::string::npos) break;
        from = end + 2;
    }
}

// The correspondent of bic: its institution name in the text area, its BIC in text 3.
void showBic(GkWin win, const std::string& bic) {
    // Set before the lookup, so the BIC is shown even when no record can be read for it. addressOk
    // later takes the BIC from this control.
    gk_vobj_set_title(gk_win_get_ctl(win, kShown), bic.c_str());
    corr_record_s record{};
    copy(record.sadd, sizeof record.sadd, bic);
    // Without a record the area is emptied, so no name of the BIC shown before stays beside the
    // new one; OK would then store no address.
    if (SqlReadBIC(&record) != 0) {
        showText(win, "");
        return;
    }
    // The name's lines of 35 characters, one paragraph each.
    const std::string name = record.fin_inst;
    std::string text;
    // A name of 70 characters gives two paragraphs, one of 32 characters a single one. Lines that
    // hold only blanks are dropped and leave no empty paragraph.
    for (size_t at = 0; at < name.size(); at += 35) {
        const std::string line = trimmed(name.substr(at, 35));
        if (line.empty()) continue;
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    showText(win, text);
}

// Runs on the create event. It decides between the two uses of the window, fills in the first text
// and sets which buttons can be used. The approve mode is applied last, because it overrides the
// visibility set before.
void addressCreate(GkWin win, RelationDlgData* data) {
    address = AddressWindow{};
    address.win = win;
    address.data = data;
    address.kma = (data->mode & PREAG_SEARCH_KMA) != 0;
    // The mode word also carries the search flags, so it has to be masked before it is compared.
    const bool approve = (data->mode & PREAG_MODE_MASK) == PREAG_MODE_APPROVE;
    std::memcpy(address.remembered, data->corDest, sizeof address.remembered);
    GkWin area = gk_win_get_ctl(win, kText);
    address.font = gk_font_create("01\\courier\\0\\10\\");
    gk_ctl_set_font(area, address.font);
    for (int id : {kBack, kForward, kCancel}) gk_vobj_set_visible(gk_win_get_ctl(win, id), true);
    corr_search_s search{};
    if (address.kma) {
        gk_vobj_set_title(gk_win_get_ctl(win, kShown), data->corKma);
        // A KMA is taken apart as 4 + 2 + 2 + 3 characters: "CORRDEFFXXX" gives CORR, DE, FF and
        // XXX. The length checks leave the parts that a shorter entry lacks at zero.
        std::memcpy(search.bank_code, data->corKma, std::min<size_t>(strnlen(data->corKma, 4), 4));
        if (std::strlen(data->corKma) > 4) std::memcpy(search.country_code, data->corKma + 4, 2);
        if (std::strlen(data->corKma) > 6) std::memcpy(search.location_code, data->corKma + 6, 2);
        if (std::strlen(data->corKma) > 8) std::memcpy(search.branch_code, data->corKma + 8, 3);
        gk_vobj_set_title(win, "Key Management Authority address");
        address.editable = !approve;
    } else {
        // The destination has no branch part, so the branch code stays empty in the search and the
        // branches of one destination can be browsed: CORRDEFF finds CORRDEFF100, CORRDEFF200 and
        // CORRDEFFXXX.
        gk_vobj_set_title(gk_win_get_ctl(win, kShown), data->corDest);
        std::memcpy(search.bank_code, data->corDest, std::min<size_t>(strnlen(data->corDest, 4), 4));
        if (std::strlen(data->corDest) > 4) std::memcpy(search.country_code, data->corDest + 4, 2);
        if (std::strlen(data->corDest) > 6) std::memcpy(search.location_code, data->corDest + 6, 2);
        address.editable = false;
    }
    gk_edit_set_readonly(area, !address.editable);
    // The filter enforces the length limit while typing; a read-only area has no need of it.
    if (address.editable) gk_tx_set_key_filter(area, FnAddrTextKeyFilter);
    gk_vobj_set_enabled(gk_win_get_ctl(win, kForward), false);
    // An address already kept for the KMA goes before the correspondent table. No search is
    // started then, history stays empty and ">>" stays disabled.
    if (address.kma && data->kmaAddress != nullptr) {
        showText(win, data->kmaAddress);
        gk_vobj_set_title(gk_win_get_ctl(win, kShown), data->corKma);
    } else {
        char* list = nullptr;
        int32_t returned = 0;
        // Asks for one BIC while matching receives the total. The list is allocated by the call
        // and freed below with free.
        const int16_t rc = QRXFindFirstBIC(&search, &list, &address.matching, &returned, 1);
        // The code for "no more" can come together with a last BIC, so it counts as success as
        // long as something was returned.
        if ((rc == 0 || rc == CORR_RC_NO_MORE) && list != nullptr && returned > 0) {
            address.history.emplace_back(list);
            showBic(win, list);
            gk_vobj_set_enabled(gk_win_get_ctl(win, kForward), address.matching > 1);
        }
        std::free(list);
    }
    if (approve) {
        // In approve mode the window just shows its text: OK is the one button left, so it gets
        // the focus.
        for (int id : {kBack, kForward, kCancel}) gk_vobj_set_visible(gk_win_get_ctl(win, id), false);
        gk_set_focus(gk_win_get_ctl(win, kOk));
    } else {
        // The first BIC has none before it; forward enables the button after its first step.
        gk_vobj_set_enabled(gk_win_get_ctl(win, kBack), false);
    }
}

// Steps to the next BIC. One already in history is shown again without a search; at the end of
// history one more is fetched and appended first.
void forward(GkWin win) {
    if (address.at + 1 >= address.history.size()) {
        char* list = nullptr;
        int32_t returned = 0;
        const int16_t rc = QRXFindNextBIC(&list, &returned, 1);
        // Lack of memory is logged here and then handled by the next check like any other failure,
        // which ends the browsing.
        if (rc == CORR_RC_NO_MEMORY) {
            FnLogMessage(4002, 1, const_cast<char*>(kSource), const_cast<char*>("FnBicSearchEvent"), 12, rc, nullptr);
        }
        // Nothing further came: at is left alone, so the BIC on display stays, and ">>" is
        // disabled. The list is freed on this path too; free accepts null.
        if ((rc != 0 && rc != CORR_RC_NO_MORE) || list == nullptr || returned == 0) {
            std::free(list);
            gk_vobj_set_enabled(gk_win_get_ctl(win, kForward), false);
            return;
        }
        // The string in history is a copy, so the list can be freed right after.
        address.history.emplace_back(list);
        std::free(list);
    }
    // Moved on only when history is known to hold the entry, which keeps at a valid index.
    ++address.at;
    showBic(win, address.history[address.at]);
    gk_vobj_set_enabled(gk_win_get_ctl(win, kBack), true);
    // The last of the matching BICs: there is none further.
    if (address.at + 1 >= address.history.size() && static_cast<int32_t>(address.history.size()) >= address.matching)
        gk_vobj_set_enabled(gk_win_get_ctl(win, kForward), false);
}

// Steps back inside history and so needs no search. After the step there is at least one entry
// ahead, hence ">>" is enabled without a check.
void back(GkWin win) {
    if (address.at == 0) {
        gk_beep();
        return;
    }
    --address.at;
    showBic(win, address.history[address.at]);
    gk_vobj_set_enabled(gk_win_get_ctl(win, kForward), true);
    gk_vobj_set_enabled(gk_win_get_ctl(win, kBack), address.at > 0);
}

// Checks the text, moves it with the BIC or KMA shown into the dialog's data and closes the
// window. A text that is too long or cannot be duplicated leaves both the data and the window as
// they were.
void addressOk(GkWin win) {
    RelationDlgData* data = address.data;
    const std::string text = areaText(win);
    // The key filter sees typed characters only; a stored address that was too long from the start
    // is caught here. 100 + 2 + 99 = 201 characters are refused.
    if (text.size() > kAddressMax) {
        char note[160];
        std::snprintf(note, sizeof note,
                      "Entry in text field has to be limited to 200 characters.\nCurrent input is <%ld> characters.",
                      static_cast<long>(text.size()));
        gk_dm_note(note);
        return;
    }
    // Stays null for an empty area: no address is kept as null, not as an empty string.
    char* kept = nullptr;
    if (!text.empty()) {
        // Duplicated before the old address is freed, so a failure here does not lose the old one.
        kept = strdup(text.c_str());
        if (kept == nullptr) {
            FnPopupMsg(TPZ_MSG_ERROR, 4002, nullptr);
            return;
        }
    }
    const std::string shown = fieldText(win, kShown);
    if (address.kma) {
        // The data owns its address strings. They are released with free, so whatever is stored
        // here has to come from malloc or strdup.
        std::free(data->kmaAddress);
        data->kmaAddress = kept;
        // A blank branch is no branch.
        std::string kma = shown;
        // "CORRDEFF" followed by three blanks is stored as the 8 characters "CORRDEFF"; a real
        // branch such as XXX is kept.
        if (kma.size() == 11 && kma.substr(8) == "   ") kma.resize(8);
        copy(data->corKma, sizeof data->corKma, kma);
    } else {
        std::free(data->corAddress);
        data->corAddress = kept;
        // The BIC shown can have 11 characters, while the destination takes the first 8: choosing
        // CORRDEFF200 gives CORRDEFF, and the branch shows only in the address text.
        copy(data->corDest, sizeof data->corDest, shown);
    }
    // Set before the window is destroyed, because addressEnd looks at it to decide whether the
    // dialog's field gets the new value.
    data->cancelled = 0;
    gk_vobj_destroy(win);
}

// Puts the remembered destination back. The text in the area is dropped, since addressOk is the
// one place that stores it.
void addressCancel(GkWin win) {
    std::memcpy(address.data->corDest, address.remembered, sizeof address.remembered);
    address.data->cancelled = 1;
    gk_vobj_destroy(win);
}

// The common end of the address window, reached through the destroy event whether it was closed by
// OK, Cancel, the frame or the end of the dialog. It writes the result back, unlocks the dialog
// and releases the font.
void addressEnd() {
    RelationDlgData* data = address.data;
    if (data == nullptr) return;
    const GkWin dlg = data->dialog;
    // The dialog may be gone before its address window, so its handle is tested before the fields
    // are touched.
    if (dlg != 0 && gk_vobj_exists(dlg)) {
        if (!data->cancelled) preag_set_dialog_field(dlg, address.kma, address.kma ? data->corKma : data->corDest);
        FnEnablePreagFields(dlg, true);
    }
    // Both search flags go whichever was set; the mode itself stays in the word.
    data->mode &= ~(PREAG_SEARCH_CORR | PREAG_SEARCH_KMA);
    if (address.font != 0) gk_font_destroy(address.font);
    // Sets win back to 0, by which preag_close_sub_windows knows that there is nothing to close.
    address = AddressWindow{};
}

// --- The approved pre-agreement view ----------------------------------------

enum : int {
    // The radio buttons of a pair need consecutive ids, 17 and 18, 19 and 20, because radio()
    // finds the second one as the first plus one.
    kViewOk = 1, kViewDate = 15, kUni = 17, kBi = 18, kOwnBank = 19, kCorrespondent = 20, kAuto = 21, kBke = 24,
    kMt960 = 25, kDistribute = 26, kOwnKma = 1119, kCorKma = 1120, kStart = 1127, kEnd = 1129, kCorDest = 1131,
    kOwnDest = 1132, kOwnLabel = 1137, kCorLabel = 1138, kOwnMonths = 1139, kCorMonths = 1140, kExclude = 1141,
};

// The texts left empty here are filled in by viewCreate.
const GkCtlDef kViewDef[] = {
    {GK_DEF_DIALOG, PREAG_VIEW_DLG_ID, {255, 170, 928, 795}, "Approved Pre-agreement", 0, 0},
    {GK_CTL_TEXT, 1102, {24, 16, 600, 34}, "The following pre-agreement values are agreed upon", 0, 0},
    {GK_CTL_TEXT, 1103, {24, 38, 600, 56}, "both correspondents", 0, 0},
    {GK_CTL_GROUPBOX, 1115, {16, 64, 656, 560}, "", 0, 0},
    {GK_CTL_BUTTON, kViewOk, {16, 580, 112, 608}, "OK", GK_F_DEFAULT, 0},
    {GK_CTL_TEXT, 1117, {40, 132, 190, 150}, "Own:", 0, 0},
    {GK_CTL_TEXT, 1118, {40, 106, 190, 124}, "Correspondent:", 0, 0},
    {GK_CTL_TEXT, 1133, {200, 80, 330, 98}, "Destination", 0, 0},
    {GK_CTL_TEXT, 1134, {380, 80, 520, 98}, "KMA", 0, 0},
    {GK_CTL_TEXT, kCorDest, {200, 106, 330, 124}, "", 0, 0},
    {GK_CTL_TEXT, kOwnDest, {200, 132, 330, 150}, "", 0, 0},
    {GK_CTL_TEXT, kCorKma, {380, 106, 520, 124}, "", 0, 0},
    {GK_CTL_TEXT, kOwnKma, {380, 132, 520, 150}, "", 0, 0},
    {GK_CTL_TEXT, 1104, {40, 170, 120, 188}, "Key is", 0, 0},
    {GK_CTL_TEXT, 1105, {40, 220, 120, 238}, "started", 0, 0},
    {GK_CTL_TEXT, 1106, {40, 246, 120, 264}, "by", 0, 0},
    {GK_CTL_RADIO, kUni, {130, 170, 300, 188}, "Uni-directional", 0, 0},
    {GK_CTL_RADIO, kBi, {130, 192, 300, 210}, "Bi-directional", 0, 0},
    {GK_CTL_RADIO, kOwnBank, {130, 246, 300, 264}, "Own bank", 0, 0},
    {GK_CTL_RADIO, kCorrespondent, {130, 268, 300, 286}, "Correspondent", 0, 0},
    {GK_CTL_CHECKBOX, kAuto, {130, 220, 300, 238}, "Automatically", 0, 0},
    {GK_CTL_CHECKBOX, kBke, {340, 170, 640, 188}, "Bilateral Key Exchange", 0, 0},
    {GK_CTL_CHECKBOX, kMt960, {340, 194, 640, 212}, "Add Pre-agreement to MT 960", 0, 0},
    {GK_CTL_CHECKBOX, kDistribute, {340, 218, 640, 236}, "Distribute BK after BKE", 0, 0},
    {GK_CTL_CHECKBOX, kExclude, {340, 242, 640, 260}, "Exclude relationship", 0, 0},
    {GK_CTL_TEXT, 1126, {40, 310, 220, 328}, "Record start date:", 0, 0},
    {GK_CTL_TEXT, kStart, {230, 310, 400, 328}, "", 0, 0},
    {GK_CTL_TEXT, 1128, {40, 336, 220, 354}, "Record end date:", 0, 0},
    {GK_CTL_TEXT, kEnd, {230, 336, 400, 354}, "", 0, 0},
    {GK_CTL_TEXT, 1135, {40, 362, 220, 380}, "Key is valid from:", 0, 0},
    {GK_CTL_TEXT, kViewDate, {230, 362, 400, 380}, "", 0, 0},
    {GK_CTL_TEXT, 1136, {40, 400, 220, 418}, "Renewal period:", 0, 0},
    {GK_CTL_TEXT, kOwnLabel, {60, 426, 220, 444}, "Own:", 0, 0},
    {GK_CTL_TEXT, kOwnMonths, {230, 426, 400, 444}, "", 0, 0},
    {GK_CTL_TEXT, kCorLabel, {60, 452, 220, 470}, "Correspondent:", 0, 0},
    {GK_CTL_TEXT, kCorMonths, {230, 452, 400, 470}, "", 0, 0},
    {GK_DEF_END, 0, {}, "", 0, 0},
};

void setText(GkWin win, int id, const std::string& text) { gk_vobj_set_title(gk_win_get_ctl(win, id), text.c_str()); }

// Turns "20240101" into "2024-01-01". A date that is shorter than 8 characters or starts with a
// blank counts as not set and shows nothing.
std::string shownDate(const char* yyyymmdd) {
    if (std::strlen(yyyymmdd) < 8 || yyyymmdd[0] == ' ') return "";
    char text[16];
    std::snprintf(text, sizeof text, "%4.4s-%2.2s-%2.2s", yyyymmdd, yyyymmdd + 4, yyyymmdd + 6);
    return text;
}

// The number is padded to two places: 12 gives "12 months" and 3 gives " 3 months" with a leading
// blank.
std::string renewal(int months) {
    char text[16];
    std::snprintf(text, sizeof text, "%2d months", months);
    return text;
}

// Checks one button of its pair and clears the other. The id selects the pair: kUni or kBi the
// direction, anything else the starting side.
void radio(GkWin win, int id) {
    const int first = id == kUni || id == kBi ? kUni : kOwnBank;
    const GkWin group[] = {gk_win_get_ctl(win, first), gk_win_get_ctl(win, first + 1)};
    gk_ctl_check_radio(gk_win_get_ctl(win, id), group, 2);
}

// Fills the view from the approved block of the data, not from the values being edited in the
// dialog. Nothing is written back.
void viewCreate(GkWin win, const RelationDlgData* data) {
    const PreagBlock& p = data->approvedPreag;
    gk_set_focus(gk_win_get_ctl(win, kViewOk));
    setText(win, kOwnDest, data->ownDest);
    setText(win, kCorDest, data->corDest);
    setText(win, kOwnKma, data->apprOwnKma);
    setText(win, kCorKma, data->apprCorKma);
    // Both labels are hidden first; below, a label is shown again only beside a renewal period
    // that is filled in.
    gk_vobj_set_visible(gk_win_get_ctl(win, kOwnLabel), false);
    gk_vobj_set_visible(gk_win_get_ctl(win, kCorLabel), false);
    setText(win, kStart, shownDate(p.startDate));
    setText(win, kEnd, shownDate(p.endDate));
    char valid[24];
    // The date is yymmdd and the time hhmm: "240315" and "1230" show as "24-03-15, 12:30". The
    // precisions take two characters at a time, so no terminator is needed inside the fields.
    std::snprintf(valid, sizeof valid, "%.2s-%.2s-%.2s, %.2s:%.2s", p.date, p.date + 2, p.date + 4, p.time, p.time + 2);
    setText(win, kViewDate, valid);
    gk_ctl_set_checked(gk_win_get_ctl(win, kAuto), p.automatic == 1);
    // Types above '1' are uni-directional: each side has its own renewal period, and the starting
    // side is fixed to the own bank, so its buttons are disabled.
    if (p.type > '1') {
        radio(win, kUni);
        radio(win, kOwnBank);
        setText(win, kOwnMonths, renewal(p.ownRenewal));
        setText(win, kCorMonths, renewal(p.corRenewal));
        gk_vobj_set_visible(gk_win_get_ctl(win, kOwnLabel), true);
        gk_vobj_set_visible(gk_win_get_ctl(win, kCorLabel), true);
        gk_vobj_set_enabled(gk_win_get_ctl(win, kOwnBank), false);
        gk_vobj_set_enabled(gk_win_get_ctl(win, kCorrespondent), false);
    } else {
        radio(win, kBi);
        const int order = std::strcmp(data->apprOwnKma, data->apprCorKma);
        // For a bi-directional key the type is relative to the order of the two KMAs: '0' means
        // the lower one starts, '1' the higher. With BANKBEBBXXX as own and CORRDEFFXXX as
        // correspondent, '0' gives the own bank and '1' the correspondent.
        const bool ownStarts = (p.type == '0' && order < 0) || (p.type == '1' && order >= 0);
        radio(win, ownStarts ? kOwnBank : kCorrespondent);
        // One period applies here, that of the starting side. It is held in ownRenewal even when
        // the correspondent starts.
        setText(win, ownStarts ? kOwnMonths : kCorMonths, renewal(p.ownRenewal));
        gk_vobj_set_visible(gk_win_get_ctl(win, ownStarts ? kOwnLabel : kCorLabel), true);
    }
    gk_ctl_set_checked(gk_win_get_ctl(win, kDistribute), p.distribute == 1);
    gk_ctl_set_checked(gk_win_get_ctl(win, kExclude), p.exclusion == 1);
    gk_ctl_set_checked(gk_win_get_ctl(win, kMt960), p.sendMt960 == 1);
    // The technique is a character, unlike the numeric switches above, so it is compared with '1'
    // and not with 1.
    gk_ctl_set_checked(gk_win_get_ctl(win, kBke), p.technique == '1');
}

// --- The relationship check ---------------------------------------------------

enum : int { kCount = 201, kRelCancel = 202, kHead1 = 203, kHead2 = 204, kRelList = 205, kRelHelp = 206 };
const char kCountText[] = "relationship(s) with same institution";

// The headings and the list share the fixed font, so the columns stand under their titles. Their
// spacing has to be changed together with the line format in FnFillRelList.
const GkCtlDef kRelCheckDef[] = {
    {GK_DEF_DIALOG, PREAG_RELCHECK_DLG_ID, {200, 294, 1020, 606}, "Bilateral Key Exchange - Check for other Relationships", 0, 0},
    {GK_CTL_TEXT, kCount, {24, 16, 600, 34}, kCountText, 0, 0},
    {GK_CTL_TEXT, kHead1, {24, 44, 800, 62}, "Own           Correspondent                   Suspend        Record      Record",
     GK_F_FIXEDFONT, 0},
    {GK_CTL_TEXT, kHead2, {24, 64, 800, 82}, "Destination   Destination                      date        start date   end date",
     GK_F_FIXEDFONT, 0},
    {GK_CTL_LISTBOX, kRelList, {24, 88, 796, 240}, "", GK_F_FIXEDFONT, 0},
    {GK_CTL_BUTTON, kRelCancel, {24, 256, 120, 284}, "Cancel", GK_F_DEFAULT, 0},
    {GK_CTL_BUTTON, kRelHelp, {140, 256, 236, 284}, "Help", 0, 0},
    {GK_DEF_END, 0, {}, "", 0, 0},
};
constexpr long kRelCheckTopic = 5020;

// The node list of the open check, freed at its end.
bke_inst_s* relNodes = nullptr;

// Builds the help event by hand, so the Help button leads to the same display as a help request
// from the toolkit.
void showTopic(GkWin win, long topic) {
    GkEvent ev;
    ev.type = GK_E_HELP;
    ev.helpObj = win;
    ev.helpTopic = topic;
    qrx_KVFX_DisplayTopic(win, &ev);
}

void relCheckCreate(GkWin win, const RelCheckRequest* request) {
    gk_help_set_assoc(win, kRelCheckTopic);
    for (int id : {kRelList, kRelCancel, kRelHelp}) gk_help_set_assoc(gk_win_get_ctl(win, id), kRelCheckTopic);
    bke_inst_holder_s holder{};
    const int32_t rc = preag_rel_inst_list(request->ownDest, request->corDest, &holder);
    // Taken over before the return code is looked at, so a list built in part is freed by the
    // destroy event as well.
    relNodes = holder.first;
    // Only the lack of memory closes the dialog. After other codes the nodes that came back are
    // shown; an empty list gives the count 0.
    if (rc == BKE_RC_NO_MEMORY_REL) {
        gk_vobj_destroy(win);
        return;
    }
    int count = 0;
    // Counted from the nodes themselves, so the number in the text agrees with the lines in the
    // list.
    for (const bke_inst_s* n = relNodes; n != nullptr; n = n->next) ++count;
    FnFillRelList(gk_win_get_ctl(win, kRelList), relNodes, count);
    char text[64];
    std::snprintf(text, sizeof text, "%d %s", count, kCountText);
    setText(win, kCount, text);
    gk_set_focus(gk_win_get_ctl(win, kRelCancel));
}

}  // namespace

void preag_open_address_window(RelationDlgData* data) {
    // The toolkit is given a writable copy, and the constant table stays unchanged for the next
    // opening.
    GkCtlDef table[sizeof kAddressDef / sizeof kAddressDef[0]];
    std::memcpy(table, kAddressDef, sizeof kAddressDef);
    if (gk_win_create_def(table, 0, FnBicSearchEvent, reinterpret_cast<long>(data)) == 0) {
        // The window that would do this in addressEnd does not exist, so the flags are cleared and
        // the dialog's fields enabled here; otherwise the dialog would stay locked.
        data->mode &= ~(PREAG_SEARCH_CORR | PREAG_SEARCH_KMA);
        if (data->dialog != 0) FnEnablePreagFields(data->dialog, true);
        gk_dm_error("Can't open window");
    }
}

void preag_open_view(RelationDlgData* data) {
    if (gk_dlg_create_def(GK_MODAL, kViewDef, FnPreagViewEvent, reinterpret_cast<long>(data)) == 0)
        gk_dm_error("Can't open dialog");
}

// The dialog keeps a pointer to the request, not a copy, so the request must live until the dialog
// has been created and filled.
void preag_open_relcheck(RelCheckRequest* request) {
    if (gk_dlg_create_def(GK_MODAL, kRelCheckDef, FnRelCheckEvent, reinterpret_cast<long>(request)) == 0)
        gk_dm_error("Can't open dialog");
}

void preag_close_sub_windows() {
    if (address.win != 0 && gk_vobj_exists(address.win)) {
        // Marks the choice as dropped first, so that addressEnd does not write into a dialog that
        // is ending.
        address.data->cancelled = 1;
        gk_vobj_destroy(address.win);
    }
}

long FnBicSearchEvent(GkWin win, GkEvent* ev) {
    auto* data = reinterpret_cast<RelationDlgData*>(gk_vobj_get_data(win));
    if (data == nullptr) return 0;
    switch (ev->type) {
        case GK_E_CREATE: addressCreate(win, data); return 0;
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case kForward: forward(win); break;
                case kBack: back(win); break;
                case kOk: addressOk(win); break;
                case kCancel: addressCancel(win); break;
                default: break;
            }
            return 0;
        case GK_E_CLOSE:
            // Closing by the frame counts as cancelled, and addressEnd then leaves the dialog's
            // field alone.
            data->cancelled = 1;
            gk_vobj_destroy(win);
            return 0;
        case GK_E_DESTROY: addressEnd(); return 0;
        default: return 0;
    }
}

// Returns true when the key may reach the text area. It measures the text before the key takes
// effect.
bool FnAddrTextKeyFilter(GkWin ctl, int key) {
    if (key >= 0x100) return true;  // no character: moves the caret
    // Allowed at the limit too, since it is the way to make room again.
    if (key == GK_K_BACKSPACE) return true;
    if (key == GK_K_ESC) return false;
    size_t length = 0;
    const int n = gk_tx_get_num_pars(ctl);
    for (int i = 0; i < n; ++i) {
        char par[512] = {};
        gk_tx_get_par(ctl, i, par, sizeof par);
        // Counts two characters for each break between paragraphs, the same as areaText, so typing
        // and OK measure alike.
        length += std::strlen(par) + (i > 0 ? 2 : 0);
    }
    // At 199 characters one more is accepted; at 200 it is refused with the note.
    if (length + 1 > kAddressMax) {
        gk_dm_note(kTooLongTyping);
        return false;
    }
    return true;
}

long FnPreagViewEvent(GkWin win, GkEvent* ev) {
    auto* data = reinterpret_cast<RelationDlgData*>(gk_vobj_get_data(win));
    switch (ev->type) {
        case GK_E_CREATE:
            if (data != nullptr) viewCreate(win, data);
            return 0;
        case GK_E_CONTROL:
            // The radio buttons and boxes just show the agreement: a click on one changes no value
            // and sends the focus back to OK.
            if (ev->ctlId == kViewOk)
                gk_vobj_destroy(win);
            else
                gk_set_focus(gk_win_get_ctl(win, kViewOk));
            return 0;
        case GK_E_CLOSE: gk_vobj_destroy(win); return 0;
        default: return 0;
    }
}

long FnRelCheckEvent(GkWin win, GkEvent* ev) {
    auto* request = reinterpret_cast<RelCheckRequest*>(gk_vobj_get_data(win));
    switch (ev->type) {
        case GK_E_CREATE:
            if (request != nullptr) relCheckCreate(win, request);
            return 0;
        case GK_E_CONTROL:
            if (ev->ctlId == kRelCancel) gk_vobj_destroy(win);
            if (ev->ctlId == kRelHelp) showTopic(win, kRelCheckTopic);
            return 0;
        case GK_E_CLOSE: gk_vobj_destroy(win); return 0;
        case GK_E_DESTROY:
            // Also reached when relCheckCreate closes the dialog itself. The pointer is cleared so
            // that a later check cannot free the same nodes again.
            BKEFreeInstList(relNodes);
            relNodes = nullptr;
            return 0;
        default: return 0;
    }
}

// Replaces the lines of the list with one per node. The loop stops at the end of the nodes or at
// count, whichever comes first.
void FnFillRelList(GkWin list, const bke_inst_s* first, int count) {
    xvt_list_clear(list);
    int i = 0;
    for (const bke_inst_s* n = first; n != nullptr && i < count; n = n->next, ++i) {
        const char* suspended = n->f_suspend == 'S' ? "S" : " ";
        // "SP" stands when f_susp_appr is 'S'; "AP" when the relationship is suspended and
        // f_susp_appr is 'N'; otherwise the column is blank.
        const char* approval = n->f_susp_appr == 'S' ? "SP" : (n->f_suspend == 'S' && n->f_susp_appr == 'N') ? "AP" : "";
        const char* deletion = n->f_delete == 'D' ? "DP" : "";
        char line[160];
        // Each value is cut and padded to its column, so a long one cannot shift those after it. A
        // line has 82 characters.
        std::snprintf(line, sizeof line, "%8.8s      %8.8s      %-3.3s   %-3.3s   %-3.3s   %-10.10s   %-10.10s   %-10.10s",
                      n->own_dest, n->cor_dest, suspended, approval, deletion, n->susp_date, n->start_date, n->end_date);
        xvt_list_add(list, -1, line);
    }
}
