// The drivers of "Backup..." and "Restore...", the option provider of Restore
// and the dialogs 102 to 106 through which the user chooses format, KMA,
// password and the restore defaults.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <new>
#include <vector>

#include "bkbackup.h"
#include "bkrespui/bkrespui.h"
#include "bkrouter/bkrouter.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "rdx/sqlcode.h"
#include "ufmclnt/ufmclnt.h"
#include "usereqs/dates.h"

namespace {

// Leads the user from a menu command to a finished run. fncDoBackup collects the choices in dialog
// 102 first, then asks for the file and calls Backup. fncDoRestore asks for the file first and
// calls Restore, which gets its options through fncGetParmsRestore once the format is known. Each
// dialog handler works on a record owned by its caller and reports through an ok or mode value set
// before the dialog is destroyed. Passwords pass through several records, and each is wiped after
// use.
const char kCatalogue[] = "msgcatmain";

GkWin ctl(GkWin dlg, int id) { return gk_win_get_ctl(dlg, id); }
void enable(GkWin dlg, int id, bool on) { gk_vobj_set_enabled(ctl(dlg, id), on); }
bool checked(GkWin dlg, int id) { return gk_ctl_is_checked(ctl(dlg, id)); }
void check(GkWin dlg, int id, bool on) { gk_ctl_set_checked(ctl(dlg, id), on); }
std::string text(GkWin dlg, int id) {
    // The zeroed buffer yields an empty string for an empty field. Texts are limited to 259
    // characters, far above what the fields accept.
    char t[260] = {};
    gk_vobj_get_title(ctl(dlg, id), t, sizeof t);
    return t;
}
void setText(GkWin dlg, int id, const std::string& t) { gk_vobj_set_title(ctl(dlg, id), t.c_str()); }

// Control chosen is switched on within group, which has to list all buttons that exclude one
// another, including chosen itself.
void radio(GkWin dlg, int chosen, std::initializer_list<int> group) {
    std::vector<GkWin> wins;
    for (int id : group) wins.push_back(ctl(dlg, id));
    gk_ctl_check_radio(ctl(dlg, chosen), wins.data(), static_cast<int>(wins.size()));
}

void helpTopics(GkWin dlg, long topic) { gk_help_set_assoc(dlg, topic, true); }

void noMemory(const char* function) {
    FnPopupMsg(TPZ_MSG_ERROR, 4002, nullptr);
    FnLogMessage(4002, 1, const_cast<char*>("bkbackup"), const_cast<char*>(function), 8, 0, nullptr);
}

// Runs a dialog of the resources on data: false when it could not be made.
bool runDialog(int id, GkHandler handler, void* data) {
    // The data pointer travels as a long, and the handler casts it back, so both sides must agree
    // on its type. The dialog is modal: the call returns after it has closed, which is why callers
    // may pass local variables. The result true says that the dialog ran, not that the user
    // confirmed.
    if (gk_dlg_create_res(GK_MODAL, id, handler, reinterpret_cast<long>(data)) != 0) return true;
    gk_dm_error("Can't open dialog");
    return false;
}

// Keeps an edit field to what accept allows: a refused change beeps and
// restores the previous text (kept in previous). The accepted text is
// upper-cased when upper is set.
bool filterField(GkWin dlg, int id, std::string& previous, size_t max, bool (*accept)(char), bool upper) {
    std::string now = text(dlg, id);
    // One bad character or an excess length refuses the whole change. With max 2 and previous
    // "06", typing "065" beeps and brings back "06".
    bool ok = now.size() <= max;
    for (char& c : now) {
        if (!accept(c)) ok = false;
        if (upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (!ok) {
        gk_beep();
        now = previous;
    }
    // The accepted text becomes the fallback for the next change, so previous must belong to this
    // one field and live as long as the dialog.
    previous = now;
    // The field is written only when its text differs, as after upper-casing or a refusal. A
    // change event raised by this write finds equal texts and ends.
    if (text(dlg, id) != now) setText(dlg, id, now);
    return ok;
}
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool isDestChar(char c) { return isAlnum(c) || c == '*'; }

std::string today() {
    char date[16] = {};
    get_gm_date14(date);
    return date;
}

// --- Dialog 102 -----------------------------------------------------------

struct BackupChoice {
    int16_t format;
    int32_t complete;
    // Room for an 11-character address and the terminator, or for "ALL".
    char kma[12];
    int32_t ok;
    BkPassword password;
    // The last accepted text of the KMA combo, the fallback that filterField restores.
    std::string comboText;
};

char userLt[9] = {};
// Set after the logical terminal was read or found to be missing. After an SQL failure it stays
// false, so the next fill asks again.
bool ltAsked = false;

// Fills the KMA combo: 0 or the number of the message to show.
int FillDestinationCB(GkWin combo) {
    gk_set_busy();
    xvt_list_clear(combo);
    uint32_t count = 0;
    char (*list)[9] = nullptr;
    int32_t sqlCode = 0;
    if (uint32_t rc = GetKMAList(&count, &list, &sqlCode); rc != 0) {
        // An SQL code gives message 4003 and is logged with its value. Any other failure gives
        // 4000.
        if (sqlCode != 0) {
            char insert[64];
            std::snprintf(insert, sizeof insert, "%d from function GetKMAList", sqlCode);
            FnLogMessage(4005, 1, const_cast<char*>("bkbackup"), const_cast<char*>("FillDestinationCB"), 8, 0, insert);
            return 4003;
        }
        FnLogMessage(3253, 1, const_cast<char*>("bkbackup"), const_cast<char*>("FillDestinationCB"), 8, 0, nullptr);
        return 4000;
    }
    // Keeps copies of the entries, because the list is freed before the user's own terminal is
    // compared with them.
    std::vector<std::string> shown;
    for (uint32_t i = 0; i < count; ++i) {
        xvt_list_add(combo, -1, list[i]);
        shown.emplace_back(list[i]);
    }
    std::free(list);
    if (!ltAsked) {
        char lt[64] = {};
        // 100: the user has no logical terminal.
        if (int32_t rc = UFMGetLt(lt, zov_user()); rc == RDX_SQL_NOT_FOUND) lt[0] = '\0';
        else if (rc != 0) return 4021;
        // At most eight characters are kept, and the loop below strips trailing blanks: "ABCDEF  "
        // becomes "ABCDEF", so that the comparison with the list works.
        std::snprintf(userLt, sizeof userLt, "%.8s", lt);
        while (userLt[0] != '\0' && userLt[std::strlen(userLt) - 1] == ' ') userLt[std::strlen(userLt) - 1] = '\0';
        ltAsked = true;
    }
    // The user's own terminal is offered too, but not twice when GetKMAList already returned it.
    if (userLt[0] != '\0' && std::find(shown.begin(), shown.end(), userLt) == shown.end())
        xvt_list_add(combo, -1, userLt);
    gk_vobj_set_title(combo, "");
    return 0;
}

bool refill(GkWin dlg, BackupChoice* c) {
    // Filling the combo empties its text, so the stored text is emptied with it. Otherwise a
    // refused change could bring back an address from the former format.
    c->comboText.clear();
    const int rc = FillDestinationCB(ctl(dlg, 11));
    if (rc != 0) FnPopupMsg(TPZ_MSG_ERROR, rc, nullptr);
    return rc == 0;
}

void comboOk(GkWin dlg, BackupChoice* c) {
    const std::string& t = c->comboText;
    // An address has 8 or 11 characters. Typing "ALL" is accepted for format 1 alone, the same
    // format that allows the button for all KMAs.
    enable(dlg, 1, t.size() == 8 || t.size() == 11 || (t == "ALL" && c->format == 1));
}

void chooseFormat(GkWin dlg, BackupChoice* c, int16_t format) {
    c->format = format;
    // The buttons follow the format numbers: format 1 is control 5, 2 is 6 and 3 is 7.
    radio(dlg, 4 + format, {5, 6, 7});
    if (format == 1) {
        enable(dlg, 9, true);
    } else {
        // Formats 2 and 3 need a single KMA, so the button for all is disabled, the choice moves
        // to control 10 and the combo is opened for input.
        enable(dlg, 9, false);
        radio(dlg, 10, {9, 10});
        enable(dlg, 11, true);
    }
    refill(dlg, c);
    enable(dlg, 1, false);
}

// Controls 5 to 7 choose the format, 9 and 10 all KMAs or one, 11 is the combo with the address,
// 13 and 14 set complete, 1 confirms and 2 cancels. Every way out sets ok before the dialog is
// destroyed, since fncDoBackup reads it next.
long dialog102(GkWin dlg, GkEvent* ev) {
    BackupChoice* c = reinterpret_cast<BackupChoice*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            helpTopics(dlg, 20010);
            c->format = 1;
            c->complete = 1;
            radio(dlg, 5, {5, 6, 7});
            radio(dlg, 9, {9, 10});
            radio(dlg, 13, {13, 14});
            enable(dlg, 11, false);
            enable(dlg, 1, true);
            // Without the KMA list the dialog closes at once, and ok 0 keeps fncDoBackup from
            // starting a backup.
            if (int rc = FillDestinationCB(ctl(dlg, 11)); rc != 0) {
                FnPopupMsg(TPZ_MSG_ERROR, rc, nullptr);
                c->ok = 0;
                gk_vobj_destroy(dlg);
            }
            break;
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case 5: chooseFormat(dlg, c, 1); break;
                case 6:
                case 7:
                    // Control 6 gives format 2 and control 7 gives format 3.
                    chooseFormat(dlg, c, static_cast<int16_t>(ev->ctlId - 4));
                    FnPopupMsg(TPZ_MSG_NOTE, 3737, nullptr);
                    break;
                case 9:
                    radio(dlg, 9, {9, 10});
                    enable(dlg, 11, false);
                    enable(dlg, 1, true);
                    break;
                case 10:
                    radio(dlg, 10, {9, 10});
                    enable(dlg, 11, true);
                    enable(dlg, 1, !c->comboText.empty());
                    break;
                case 11:
                    if (ev->action == GK_CA_CHANGE || ev->action == GK_CA_SELECT) {
                        // filterField also updates comboText, upper-cased, so comboOk must come
                        // after it.
                        filterField(dlg, 11, c->comboText, 11, isAlnum, true);
                        comboOk(dlg, c);
                    }
                    break;
                case 13: radio(dlg, 13, {13, 14}); c->complete = 1; break;
                case 14: radio(dlg, 14, {13, 14}); c->complete = 0; break;
                case 1: {
                    // Set first and taken back below when the password dialog is cancelled or the
                    // question is declined. The dialog closes only if ok is still set, so the user
                    // can otherwise correct the input.
                    c->ok = 1;
                    c->complete = checked(dlg, 13) ? 1 : 0;
                    // The button for all KMAs wins over any text left in the combo.
                    std::snprintf(c->kma, sizeof c->kma, "%s", checked(dlg, 9) ? "ALL" : c->comboText.c_str());
                    // Format 1 takes a password. The other formats ask the user to confirm message
                    // 3701 instead.
                    if (c->format == 1) {
                        c->password.mode = BK_PW_SPECIFY;
                        bkPasswordDialog(&c->password);
                        if (c->password.ok == 0) c->ok = 0;
                    } else {
                        char t[TPZ_MSG_TEXT_SIZE];
                        FnGetMessage(3701, t, nullptr);
                        if (gk_dm_ask("Yes", "No", nullptr, t) != 0) {
                            // Declining puts the dialog back to format 1 with all KMAs chosen and
                            // leaves it open.
                            chooseFormat(dlg, c, 1);
                            radio(dlg, 9, {9, 10});
                            enable(dlg, 11, false);
                            c->ok = 0;
                            break;
                        }
                    }
                    if (c->ok != 0) gk_vobj_destroy(dlg);
                    break;
                }
                case 2: c->ok = 0; gk_vobj_destroy(dlg); break;
                default: break;
            }
            break;
        case GK_E_CLOSE: c->ok = 0; gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// The file dialog of a driver, in the user's home directory: the path, or
// empty when cancelled.
std::string chooseFile(const char* title, bool save) {
    std::string start = bkHomeDir();
    if (start.empty()) {
        QRXDiagLog("bkbackup", "chooseFile", "The home directory is unknown; the file dialog starts in the current directory.",
                   "ZUSYS", 'E', '1');
        start = ".";
    }
    char dir[BK_VOLUME_FILE_SIZE] = {}, name[BK_VOLUME_FILE_SIZE] = {};
    const int rc = save ? gk_dm_file_save(title, start.c_str(), "", dir, sizeof dir, name, sizeof name)
                        : gk_dm_file_open(title, start.c_str(), dir, sizeof dir, name, sizeof name);
    // Cancelling and any other result than GK_FILE_OK look the same to the callers: an empty path,
    // on which they do nothing.
    if (rc != GK_FILE_OK) return "";
    char path[BK_VOLUME_FILE_SIZE];
    bkJoinPath(dir, name, path, sizeof path);
    return path;
}

// Names the catalogue of the run: false when it cannot be named.
bool nameCatalogue() {
    char* handle = nullptr;
    // The catalogue is opened and closed at once. This tests that it can be found before its name
    // is passed to Backup or Restore.
    if (QRXOpenMessageCat(kCatalogue, &handle) != 0) return false;
    QRXCloseMessageCat(&handle);
    return true;
}

// --- Restore defaults: dialogs 103, 104, 105, 106 -------------------------

struct RestoreDefaults {
    // These values up to ownPeriod and corPeriod and the three flags after them are written by
    // dialog105 when the input has passed its checks. Until then the choices exist only in the
    // controls.
    int32_t uni, autoStart, ownStarts;
    char validFrom[12];
    int32_t ownPeriod, corPeriod;
    int32_t addMt960, distribute, unapproved;
    // The translation table, edited by dialog104 and kept when that dialog is opened again from
    // dialog105.
    std::vector<tbl_dest_kma_s> table;
    int16_t type;
    int32_t ok;
    // Last accepted texts of the edit fields, which filterField falls back to. They are editing
    // state, not results.
    std::string year, month, day, own, cor, dest, kma;
};

bool dateFieldsFull(GkWin dlg, int y, int m, int d) {
    // Tests lengths only. Whether the digits form a date is decided by fncCheckDate when the user
    // confirms.
    return text(dlg, y).size() == 4 && text(dlg, m).size() == 2 && text(dlg, d).size() == 2;
}

void showToday(GkWin dlg, int y, int m, int d, RestoreDefaults* r) {
    const std::string t = today();
    // The date text starts with four digits of the year, then two each for month and day. The
    // stored texts are set before the fields, so a change event raised by setText finds them
    // equal.
    r->year = t.substr(0, 4);
    r->month = t.substr(4, 2);
    r->day = t.substr(6, 2);
    setText(dlg, y, r->year);
    setText(dlg, m, r->month);
    setText(dlg, d, r->day);
}

// A change of a date field: digits only, 4 or 2 of them.
void dateChange(GkWin dlg, int id, int y, int m, int d, RestoreDefaults* r) {
    std::string& prev = id == y ? r->year : id == m ? r->month : r->day;
    filterField(dlg, id, prev, id == y ? 4 : 2, isDigit, false);
    // The confirm button stays off while a field is incomplete, for instance with a single digit
    // for the month.
    enable(dlg, 1, dateFieldsFull(dlg, y, m, d));
}

long dialog103(GkWin dlg, GkEvent* ev) {
    // The type must match the pair built in fncGetParmsRestore, since the pointer arrives as a
    // plain long. The first part is the option record to fill; the second serves for the field
    // texts and ok.
    auto* rec = reinterpret_cast<std::pair<back_rswift_preag_s*, RestoreDefaults>*>(gk_vobj_get_data(dlg));
    RestoreDefaults* r = &rec->second;
    switch (ev->type) {
        case GK_E_CREATE:
            helpTopics(dlg, 20020);
            showToday(dlg, 5, 6, 7, r);
            check(dlg, 8, true);
            for (int id : {9, 10, 11}) check(dlg, id, false);
            break;
        case GK_E_CONTROL:
            if (ev->ctlId >= 5 && ev->ctlId <= 7 && ev->action == GK_CA_CHANGE) {
                dateChange(dlg, ev->ctlId, 5, 6, 7, r);
            } else if (ev->ctlId >= 8 && ev->ctlId <= 11) {
                // The handler flips the check box itself on each control event.
                check(dlg, ev->ctlId, !checked(dlg, ev->ctlId));
            } else if (ev->ctlId == 1) {
                // A date that does not exist gives note 3717 and leaves the dialog open with the
                // record untouched.
                if (fncCheckDate(text(dlg, 5).c_str(), text(dlg, 6).c_str(), text(dlg, 7).c_str()) == 0) {
                    FnPopupMsg(TPZ_MSG_NOTE, 3717, nullptr);
                    break;
                }
                back_rswift_preag_s* p = rec->first;
                p->date_given = 1;
                // The three texts have passed the check, so this gives exactly eight digits: year,
                // month, day.
                std::snprintf(p->valid_from, sizeof p->valid_from, "%s%s%s", text(dlg, 5).c_str(),
                              text(dlg, 6).c_str(), text(dlg, 7).c_str());
                p->add_mt960 = checked(dlg, 9);
                p->distribute = checked(dlg, 10);
                p->approved = checked(dlg, 11);
                p->auto_start = checked(dlg, 8);
                r->ok = 1;
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2) {
                r->ok = 0;
                gk_vobj_destroy(dlg);
            }
            break;
        case GK_E_CLOSE: r->ok = 0; gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

std::string tableLine(const std::string& dest, const std::string& kma) {
    char line[40];
    // The destination fills columns 0 to 7, ten blanks follow, and the KMA starts at column 18.
    // lineDest and lineKma cut at these columns, so a change of the layout must be made in all
    // three.
    if (kma.size() > 8) std::snprintf(line, sizeof line, "%-8.8s          %-11.11s", dest.c_str(), kma.c_str());
    else std::snprintf(line, sizeof line, "%-8.8s          %-8.8s", dest.c_str(), kma.c_str());
    return line;
}

std::string lineDest(const std::string& line) { return line.substr(0, 8); }
std::string lineKma(const std::string& line) {
    // Cuts at column 18 and drops the padding, so a KMA comes back with the length it had in
    // tableLine.
    std::string k = line.size() > 18 ? line.substr(18) : "";
    while (!k.empty() && k.back() == ' ') k.pop_back();
    return k;
}

std::vector<std::string> listLines(GkWin dlg) {
    std::vector<std::string> out;
    GkWin list = ctl(dlg, 15);
    for (int i = 0; i < gk_list_count(list); ++i) {
        char t[64] = {};
        gk_list_get_elt(list, i, t, sizeof t);
        // Each element is a line built by tableLine of at most 29 characters, so the buffer holds
        // it whole.
        out.emplace_back(t);
    }
    return out;
}

// The index of the line of the destination, or -1.
int findDest(GkWin dlg, const std::string& dest) {
    const std::vector<std::string> lines = listLines(dlg);
    // The comparison is literal. A star matches only a star, so "ABCD****" and "ABCDEF**" count as
    // different destinations.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lineDest(lines[i]) == dest) return static_cast<int>(i);
    return -1;
}

void tableButtons(GkWin dlg) {
    // An empty list can be neither cleared, confirmed nor saved.
    const bool any = gk_list_count(ctl(dlg, 15)) > 0;
    for (int id : {14, 1, 4}) enable(dlg, id, any);
}

void entryButtons(GkWin dlg, RestoreDefaults* r) {
    // Both addresses must have a full length and share their first four characters: "ABCDEF**"
    // with "ABCDEFGH" passes, "ABCDEF**" with "ABCXEFGH" does not. The deeper check of the letters
    // comes in putEntry.
    const bool ok = r->dest.size() == 8 && (r->kma.size() == 8 || r->kma.size() == 11) &&
                    r->dest.compare(0, 4, r->kma, 0, 4) == 0;
    enable(dlg, 11, ok);
    // Changing also needs a selected line to replace.
    enable(dlg, 12, ok && gk_list_get_first_sel(ctl(dlg, 15)) >= 0);
}

void clearEntry(GkWin dlg, RestoreDefaults* r) {
    // Stored texts and fields are emptied together, otherwise the next refused change would
    // restore the old address.
    r->dest.clear();
    r->kma.clear();
    setText(dlg, 6, "");
    setText(dlg, 7, "");
    enable(dlg, 11, false);
    enable(dlg, 12, false);
}

void selectLine(GkWin dlg, int index) {
    GkWin list = ctl(dlg, 15);
    // An index outside the list is ignored, so callers need not check for an empty list or a
    // failed search.
    if (index < 0 || index >= gk_list_count(list)) return;
    gk_list_set_sel(list, index, true);
}

// fncReadTable: 0 or 8.
int fncReadTable(GkWin dlg, const std::string& file) {
    FILE* f = std::fopen(file.c_str(), "r");
    if (f == nullptr) {
        FnPopupMsg(TPZ_MSG_ERROR, 4020, const_cast<char*>(file.c_str()));
        FnLogMessage(3251, 1, const_cast<char*>("bkbackup"), const_cast<char*>("fncReadTable"), 8, 0, nullptr);
        return 8;
    }
    char buf[252];
    int number = 0;
    bool skipped = false;
    int result = 0;
    while (std::fgets(buf, sizeof buf, f) != nullptr) {
        ++number;
        const std::string line(buf);
        // Leading characters that are neither letters nor digits are skipped, then eight
        // characters form the destination. For "ABCD**** ABCDEFGH" the destination is "ABCD****"
        // and the KMA search goes on at place 8.
        size_t at = 0;
        while (at < line.size() && !isAlnum(line[at])) ++at;
        std::string dest = line.substr(std::min(at, line.size()), 8);
        size_t k = at + dest.size();
        while (k < line.size() && isAlnum(line[k])) ++k;
        while (k < line.size() && !isAlnum(line[k])) ++k;
        std::string kma = line.substr(std::min(k, line.size()), 8);
        // A letter or digit right after the eighth character means a long address, so 11
        // characters are taken. If fewer are left on the line, the length check below refuses it.
        if (kma.size() == 8 && k + 8 < line.size() && isAlnum(line[k + 8]))
            kma = line.substr(k, 11);
        const bool destOk = dest.size() == 8 && fncCheckTTAddress(dest.c_str(), 8) != 0 &&
                            std::all_of(dest.begin(), dest.end(), isDestChar);
        const bool kmaOk = (kma.size() == 8 || kma.size() == 11) &&
                           std::all_of(kma.begin(), kma.end(), isAlnum) &&
                           fncCheckTTAddress(kma.c_str(), static_cast<int>(kma.size())) != 0;
        // The first bad line ends the reading, and an empty line counts as bad. Message 3732 names
        // the file and line number. Entries added from the lines before it stay in the list.
        if (!destOk || !kmaOk) {
            char insert[300];
            std::snprintf(insert, sizeof insert, "%s, line %d", file.c_str(), number);
            FnPopupMsg(TPZ_MSG_ERROR, 3732, insert);
            result = 8;
            break;
        }
        // The entry already in the list wins over a later one for the same destination, whether it
        // was typed or read.
        if (findDest(dlg, dest) >= 0) {
            skipped = true;
            continue;
        }
        xvt_list_add(ctl(dlg, 15), -1, tableLine(dest, kma).c_str());
    }
    std::fclose(f);
    // One note covers all skipped lines, and it is left out when an error was already shown.
    if (result == 0 && skipped) FnPopupMsg(TPZ_MSG_NOTE, 3749, nullptr);
    tableButtons(dlg);
    return result;
}

// fncWriteTable: 0 or 8.
int fncWriteTable(GkWin dlg, const std::string& file) {
    struct stat st{};
    if (stat(file.c_str(), &st) == 0) {
        char t[TPZ_MSG_TEXT_SIZE];
        FnGetMessage(4019, t, const_cast<char*>(file.c_str()));
        // Keeping the existing file is the user's choice, not an error, so the result is 0.
        if (gk_dm_ask("Yes", "No", nullptr, t) != 0) return 0;
    }
    FILE* f = std::fopen(file.c_str(), "w");
    if (f == nullptr) {
        FnPopupMsg(TPZ_MSG_ERROR, 4020, const_cast<char*>(file.c_str()));
        FnLogMessage(3251, 1, const_cast<char*>("bkbackup"), const_cast<char*>("fncWriteTable"), 8, 0, nullptr);
        return 8;
    }
    const std::vector<std::string> lines = listLines(dlg);
    bool ok = true;
    // The line break goes before every entry but the first, so the file does not end with one. The
    // single blank between the addresses is enough for fncReadTable to separate them.
    for (size_t i = 0; i < lines.size() && ok; ++i)
        ok = std::fprintf(f, "%s%s %s", i == 0 ? "" : "\n", lineDest(lines[i]).c_str(), lineKma(lines[i]).c_str()) > 0;
    // Output is buffered, so a full disk may show up only when the file is closed. The result of
    // fclose therefore counts as a write result.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        FnPopupMsg(TPZ_MSG_ERROR, 4022, nullptr);
        FnLogMessage(3252, 1, const_cast<char*>("bkbackup"), const_cast<char*>("fprintf"), 8, 0, nullptr);
        return 8;
    }
    return 0;
}

// Adds or changes (replacing the selected line) an entry of the list.
void putEntry(GkWin dlg, RestoreDefaults* r, bool change) {
    GkWin list = ctl(dlg, 15);
    const int selected = gk_list_get_first_sel(list);
    if (change && selected < 0) return;
    // entryButtons has checked lengths and the common prefix. This adds the rules for letters,
    // digits and stars at each place.
    if (fncCheckTTAddress(r->dest.c_str(), 8) == 0 ||
        fncCheckTTAddress(r->kma.c_str(), static_cast<int>(r->kma.size())) == 0) {
        FnPopupMsg(TPZ_MSG_NOTE, 3734, nullptr);
        return;
    }
    // Tested before anything is removed, so a refused entry leaves the list as it was.
    if (findDest(dlg, r->dest) >= 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 3749, nullptr);
        return;
    }
    // A change is a removal followed by adding at the end; the entry does not keep its place.
    if (change) gk_list_rem(list, selected);
    const std::string line = tableLine(r->dest, r->kma);
    xvt_list_add(list, -1, line.c_str());
    const std::vector<std::string> lines = listLines(dlg);
    // The list is read back and searched for the new line, so the selection does not depend on
    // where it was placed.
    selectLine(dlg, static_cast<int>(std::find(lines.begin(), lines.end(), line) - lines.begin()));
    clearEntry(dlg, r);
    tableButtons(dlg);
}

long dialog104(GkWin dlg, GkEvent* ev) {
    // The same record that dialog105 works on. The list control holds the edits; r->table changes
    // only on confirming, so cancelling leaves the former table in force.
    RestoreDefaults* r = reinterpret_cast<RestoreDefaults*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            helpTopics(dlg, 20030);
            for (const tbl_dest_kma_s& e : r->table) xvt_list_add(ctl(dlg, 15), -1, tableLine(e.dest, e.kma).c_str());
            for (int id : {11, 12, 13}) enable(dlg, id, false);
            tableButtons(dlg);
            break;
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case 6:
                    if (ev->action == GK_CA_CHANGE) {
                        filterField(dlg, 6, r->dest, 8, isDestChar, true);
                        entryButtons(dlg, r);
                    }
                    break;
                case 7:
                    if (ev->action == GK_CA_CHANGE) {
                        filterField(dlg, 7, r->kma, 11, isAlnum, true);
                        entryButtons(dlg, r);
                    }
                    break;
                case 15: {
                    const int sel = gk_list_get_first_sel(ctl(dlg, 15));
                    if (sel < 0) break;
                    char t[64] = {};
                    gk_list_get_elt(ctl(dlg, 15), sel, t, sizeof t);
                    // Selecting a line loads it for editing. The stored texts are set along with
                    // the fields, so that filterField and putEntry see the same addresses.
                    r->dest = lineDest(t);
                    r->kma = lineKma(t);
                    setText(dlg, 6, r->dest);
                    setText(dlg, 7, r->kma);
                    for (int id : {12, 13, 14, 1, 4}) enable(dlg, id, true);
                    break;
                }
                case 11: putEntry(dlg, r, false); break;
                case 12: putEntry(dlg, r, true); break;
                case 13: {
                    GkWin list = ctl(dlg, 15);
                    const int sel = gk_list_get_first_sel(list);
                    // The line is removed before the buttons are updated, because tableButtons
                    // counts what is left.
                    if (sel >= 0) gk_list_rem(list, sel);
                    clearEntry(dlg, r);
                    enable(dlg, 13, false);
                    if (gk_list_count(list) > 0) selectLine(dlg, 0);
                    tableButtons(dlg);
                    break;
                }
                case 14:
                    xvt_list_clear(ctl(dlg, 15));
                    for (int id : {14, 12, 13, 4, 1}) enable(dlg, id, false);
                    break;
                case 8: clearEntry(dlg, r); break;
                case 3:
                    if (std::string f = chooseFile("Select file...", false); !f.empty()) fncReadTable(dlg, f);
                    break;
                case 4:
                    if (std::string f = chooseFile("Select file...", true); !f.empty()) fncWriteTable(dlg, f);
                    break;
                case 1: {
                    // The table is rebuilt from the list lines, in list order, so old rows do not
                    // remain beside the new ones.
                    r->table.clear();
                    for (const std::string& line : listLines(dlg)) {
                        tbl_dest_kma_s e{};
                        std::snprintf(e.dest, sizeof e.dest, "%s", lineDest(line).c_str());
                        std::snprintf(e.kma, sizeof e.kma, "%s", lineKma(line).c_str());
                        r->table.push_back(e);
                    }
                    gk_vobj_destroy(dlg);
                    break;
                }
                case 2: gk_vobj_destroy(dlg); break;
                default: break;
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// One step of a month field by its spin bar: 99 wraps to 1 and 1 to 99.
void stepMonths(GkWin dlg, int field, int bar, bool up, std::string& prev) {
    int n = std::atoi(text(dlg, field).c_str());
    // An empty field reads as 0, so a step up gives 1 and a step down gives 99.
    n = up ? (n >= 99 ? 1 : n + 1) : (n <= 1 ? 99 : n - 1);
    prev = std::to_string(n);
    setText(dlg, field, prev);
    // The bar goes back to the middle of its range 0 to 100, which leaves room for the next step
    // in either direction.
    gk_sbar_set_pos(ctl(dlg, bar), 50);
}

long dialog105(GkWin dlg, GkEvent* ev) {
    RestoreDefaults* r = reinterpret_cast<RestoreDefaults*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            helpTopics(dlg, 20040);
            // One dialog serves two groups of formats, and the type set by runDefaults picks the
            // title.
            gk_vobj_set_title(dlg, r->type == REST_SWAUT || r->type == REST_SWAUT2
                                       ? "Restore SWIFT Format - Pre-agreement Default Values"
                                       : "Restore WYB Key File - Pre-agreement Default Values");
            radio(dlg, 5, {5, 6});
            check(dlg, 8, true);
            radio(dlg, 10, {10, 11});
            // Controls 10 and 11 refine the choice of control 6. While 5 is chosen they have no
            // effect, so they start disabled.
            enable(dlg, 10, false);
            enable(dlg, 11, false);
            for (int id : {25, 26, 29}) check(dlg, id, false);
            check(dlg, 27, true);
            enable(dlg, 30, false);
            showToday(dlg, 13, 14, 15, r);
            // Six months is also the period that fncGetParmsRestore uses when dialog 106 chooses
            // the fixed values.
            r->own = r->cor = "6";
            setText(dlg, 17, "6");
            setText(dlg, 21, "6");
            for (int bar : {18, 22}) {
                gk_sbar_set_range(ctl(dlg, bar), 0, 100);
                gk_sbar_set_pos(ctl(dlg, bar), 50);
            }
            break;
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case 5:
                case 6:
                    radio(dlg, ev->ctlId, {5, 6});
                    enable(dlg, 10, ev->ctlId == 6);
                    enable(dlg, 11, ev->ctlId == 6);
                    break;
                case 10:
                case 11: radio(dlg, ev->ctlId, {10, 11}); break;
                case 8:
                case 25:
                case 26:
                case 27: check(dlg, ev->ctlId, !checked(dlg, ev->ctlId)); break;
                case 29:
                    check(dlg, 29, !checked(dlg, 29));
                    enable(dlg, 30, checked(dlg, 29));
                    break;
                // Opens on top of this dialog and edits r->table of the same record. Its outcome
                // is checked later, when this dialog is confirmed.
                case 30: runDialog(104, dialog104, r); break;
                case 13:
                case 14:
                case 15:
                    if (ev->action == GK_CA_CHANGE) dateChange(dlg, ev->ctlId, 13, 14, 15, r);
                    break;
                case 17:
                case 21:
                    // Typed changes are filtered to two digits. When the field gets the focus, it
                    // is passed on to the spin bar with the next number, 17 to 18 and 21 to 22.
                    if (ev->action == GK_CA_CHANGE)
                        filterField(dlg, ev->ctlId, ev->ctlId == 17 ? r->own : r->cor, 2, isDigit, false);
                    else if (ev->action == GK_CA_FOCUS_IN)
                        gk_set_focus(ctl(dlg, ev->ctlId + 1));
                    break;
                case 18:
                case 22:
                    // The field number is the bar number less one, the reverse of the focus rule
                    // above.
                    if (ev->action == GK_CA_LINE_UP || ev->action == GK_CA_LINE_DOWN)
                        stepMonths(dlg, ev->ctlId - 1, ev->ctlId, ev->action == GK_CA_LINE_UP,
                                   ev->ctlId == 18 ? r->own : r->cor);
                    break;
                case 1: {
                    if (fncCheckDate(text(dlg, 13).c_str(), text(dlg, 14).c_str(), text(dlg, 15).c_str()) == 0) {
                        FnPopupMsg(TPZ_MSG_NOTE, 3717, nullptr);
                        break;
                    }
                    const int own = std::atoi(text(dlg, 17).c_str()), cor = std::atoi(text(dlg, 21).c_str());
                    // An empty field gives 0 and is refused here with note 3718, although
                    // filterField accepted it.
                    if (own < 1 || own > 99 || cor < 1 || cor > 99) {
                        FnPopupMsg(TPZ_MSG_NOTE, 3718, nullptr);
                        break;
                    }
                    // The box for the translation table needs at least one entry. Note 3733 keeps
                    // the dialog open until there is one or the box is off.
                    if (checked(dlg, 29) && r->table.empty()) {
                        FnPopupMsg(TPZ_MSG_NOTE, 3733, nullptr);
                        break;
                    }
                    // Entries made earlier stay in the record when the box is switched off again,
                    // so they are dropped here and fromDefaults hands over no table.
                    if (!checked(dlg, 29)) r->table.clear();
                    r->uni = checked(dlg, 5);
                    r->autoStart = checked(dlg, 8);
                    r->ownStarts = checked(dlg, 10);
                    std::snprintf(r->validFrom, sizeof r->validFrom, "%s%s%s", text(dlg, 13).c_str(),
                                  text(dlg, 14).c_str(), text(dlg, 15).c_str());
                    r->ownPeriod = own;
                    r->corPeriod = cor;
                    r->addMt960 = checked(dlg, 25);
                    r->distribute = checked(dlg, 26);
                    r->unapproved = checked(dlg, 27);
                    r->ok = 1;
                    gk_vobj_destroy(dlg);
                    break;
                }
                case 2:
                    r->ok = 0;
                    gk_vobj_destroy(dlg);
                    // The dialog runs inside a restore whose progress window is open, so
                    // cancelling tells that window to close. A zero handle means there is none.
                    if (GkWin p = bkProgressWindow()) {
                        GkEvent close;
                        close.type = GK_E_USER;
                        close.userId = BK_EV_CLOSE;
                        gk_dispatch_event(p, &close);
                    }
                    break;
                default: break;
            }
            break;
        case GK_E_CLOSE: r->ok = 0; gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

long dialog106(GkWin dlg, GkEvent* ev) {
    // The caller's mode value: -1 cancelled, 0 for control 5, 1 for control 6. It starts at -1, so
    // a dialog that ends without confirming counts as cancelled.
    int* mode = reinterpret_cast<int*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            helpTopics(dlg, 20050);
            radio(dlg, 5, {5, 6});
            *mode = -1;
            break;
        case GK_E_CONTROL:
            if (ev->ctlId == 5 || ev->ctlId == 6) radio(dlg, ev->ctlId, {5, 6});
            else if (ev->ctlId == 1) {
                *mode = checked(dlg, 6) ? 1 : 0;
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2) {
                *mode = -1;
                gk_vobj_destroy(dlg);
            }
            break;
        case GK_E_CLOSE: *mode = -1; gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// The program's own option records, reused by each restore.
back_rz32_s rz32;
back_rswift_aut_s rswift;
back_rswift_preag_s rpreag;
back_rhost_s rhost;
// Owns the rows that the tt pointer of an option record refers to. The dialog's own record is a
// local variable that ends before Restore reads the options, so the rows must be held here and
// left unchanged until the run is over.
std::vector<tbl_dest_kma_s> handedTable;

// Fills the common part of the migrate and host records from dialog 105.
template <class Rec>
void fromDefaults(Rec& rec, const RestoreDefaults& r) {
    // Clears what an earlier restore left in the record. This also empties a password field, so
    // the password must be entered after this call.
    rec = Rec{};
    rec.preag.date_given = 1;
    std::snprintf(rec.preag.valid_from, sizeof rec.preag.valid_from, "%s", r.validFrom);
    rec.preag.add_mt960 = r.addMt960;
    rec.preag.distribute = r.distribute;
    // The dialog asks the opposite question: the box checked in control 27 gives approved 0.
    rec.preag.approved = r.unapproved ? 0 : 1;
    rec.preag.auto_start = r.autoStart;
    // Control 5 gives '1' whatever 10 and 11 show. Otherwise control 10 gives '2' and control 11
    // gives '3'.
    rec.key_direction = r.uni ? '1' : r.ownStarts ? '2' : '3';
    rec.own_period = static_cast<int16_t>(r.ownPeriod);
    rec.cor_period = static_cast<int16_t>(r.corPeriod);
    // The copy comes before data() is taken below, because assigning to the vector may move its
    // rows.
    handedTable = r.table;
    rec.tt_entries = static_cast<int32_t>(handedTable.size());
    rec.tt = handedTable.empty() ? nullptr : handedTable.data();
}

// The password dialog in mode 2: false when cancelled.
bool enterPassword(char* out, size_t size) {
    BkPassword pw{};
    pw.mode = BK_PW_ENTER;
    bkPasswordDialog(&pw);
    // On cancelling, out keeps its former content and the caller must not use it.
    if (pw.ok == 0) return false;
    // Zeroing first clears the places after the eight characters copied below.
    std::memset(out, 0, size);
    std::memcpy(out, pw.password, 8);
    // explicit_bzero is used because a plain memset of a variable that is no longer read may be
    // optimised away.
    explicit_bzero(&pw, sizeof pw);
    return true;
}

uint32_t runDefaults(RestoreDefaults& r, RESTFORMAT type) {
    r.type = static_cast<int16_t>(type);
    // A dialog that could not be made and one that was cancelled both give 1; the callers treat
    // them alike.
    if (!runDialog(105, dialog105, &r)) return 1;
    return r.ok != 0 ? 0 : 1;
}

void endRun(uint32_t result) {
    bkProgressEnd(result);
}

}  // namespace

uint32_t fncGetParmsRestore(RESTFORMAT type, void** options) {
    // Restore calls this with the format it has found. The records handed back have static
    // lifetime, so the pointer in options stays valid after the return; the next restore
    // overwrites them.
    switch (type) {
        case REST_Z32:
        case REST_Z32NOV:
            if (!enterPassword(rz32.password, sizeof rz32.password)) return 1;
            *options = &rz32;
            return 0;
        // This format needs no options, so a null pointer together with 0 means go on.
        case REST_Z31: *options = nullptr; return 0;
        case REST_SWAUT:
        case REST_SWAUT2: {
            int mode = -1;
            if (!runDialog(106, dialog106, &mode) || mode < 0) return BK_ANS_CANCEL;
            if (mode == 0) {
                // Mode 0 skips dialog 105: direction '2', six months for both periods and
                // everything else zero, so there is no table and no date given.
                rswift = back_rswift_aut_s{};
                rswift.key_direction = '2';
                rswift.own_period = rswift.cor_period = 6;
                rswift.mode = 0;
            } else {
                RestoreDefaults r{};
                if (runDefaults(r, type) != 0) return BK_ANS_CANCEL;
                fromDefaults(rswift, r);
                rswift.mode = 1;
            }
            *options = &rswift;
            return 0;
        }
        case REST_SWPREAG: {
            rpreag = back_rswift_preag_s{};
            // dialog103 fills rpreag through the pointer in the pair. If it is cancelled the
            // record stays zeroed and is not handed out.
            std::pair<back_rswift_preag_s*, RestoreDefaults> rec{&rpreag, {}};
            if (!runDialog(103, dialog103, &rec) || rec.second.ok == 0) return 1;
            *options = &rpreag;
            return 0;
        }
        case REST_WYB:
        case REST_WYB96NOV: {
            RestoreDefaults r{};
            if (runDefaults(r, type) != 0) return 1;
            // Must come before enterPassword, since it resets the whole record including the
            // password.
            fromDefaults(rhost, r);
            if (!enterPassword(rhost.password, sizeof rhost.password)) return 1;
            *options = &rhost;
            return 0;
        }
        default: return BK_NOT_BACKUP_FILE;
    }
}

int fncDoBackup(GkWin win) {
    BackupChoice* c = new (std::nothrow) BackupChoice{};
    if (c == nullptr) {
        noMemory("fncDoBackup");
        return 8;
    }
    c->password.mode = BK_PW_SPECIFY;
    if (!runDialog(102, dialog102, c)) {
        delete c;
        return 8;
    }
    // Cancelling is a normal end with result 0. The password may already have been entered, so it
    // is wiped before the record is freed.
    if (c->ok == 0) {
        explicit_bzero(&c->password, sizeof c->password);
        delete c;
        return 0;
    }
    const std::string file = chooseFile("Select backup file...", true);
    if (file.empty()) {
        explicit_bzero(&c->password, sizeof c->password);
        delete c;
        return 0;
    }
    back_bswift_aut_s selection{};
    std::snprintf(selection.kma, sizeof selection.kma, "%s", c->kma);
    selection.complete = c->complete;
    // Formats other than 1 leave the password field zeroed.
    if (c->format == 1) std::memcpy(selection.password, c->password.password, 8);
    const BACKFORMAT format = static_cast<BACKFORMAT>(c->format);
    // All needed values have been copied by now. From here on selection is the one record in this
    // function that holds the password, and every way out below wipes it.
    explicit_bzero(&c->password, sizeof c->password);
    delete c;
    bkClearLog();
    bkProgressClear();
    // Left over from a cancelled run, the flag would affect the new one, so it is reset before the
    // progress window opens.
    bkCancelled = false;
    if (!nameCatalogue()) {
        explicit_bzero(&selection, sizeof selection);
        return 8;
    }
    // The window must exist before Backup starts, because fncBackRestResponse is its callback
    // during the run. A result of 0 means it could not be made.
    if (bkProgressOpen(BK_MODE_BACKUP, win, BK_LOG_LIST) == 0) {
        gk_dm_error("Can't open dialog");
        explicit_bzero(&selection, sizeof selection);
        return 8;
    }
    const uint32_t rc = Backup(format, file.c_str(), bkLogFile, zov_user_id(), bkLogLine, fncBackRestResponse,
                               &selection, kCatalogue);
    explicit_bzero(&selection, sizeof selection);
    // Called for success and failure alike, so the progress window learns the outcome before the
    // driver returns it.
    endRun(rc);
    return static_cast<int>(rc);
}

int fncDoRestore(GkWin win) {
    const std::string file = chooseFile("Select restore file...", false);
    // Nothing has been touched at this point, so the log lines of the last run stay visible after
    // cancelling.
    if (file.empty()) return 0;
    bkClearLog();
    bkProgressClear();
    bkCancelled = false;
    if (!nameCatalogue()) return 8;
    if (bkProgressOpen(BK_MODE_RESTORE, win, BK_LOG_LIST) == 0) {
        gk_dm_error("Can't open dialog");
        return 8;
    }
    RESTFORMAT type = REST_NONE;
    // No options are passed here. Restore asks for them through fncGetParmsRestore, so the dialogs
    // appear while the progress window is open.
    const uint32_t rc = Restore(file.c_str(), bkLogFile, zov_user_id(), &type, bkLogLine, fncBackRestResponse, nullptr,
                                fncGetParmsRestore, kCatalogue);
    // The records outlive the run, so the passwords that fncGetParmsRestore put into them are
    // wiped whatever the result. It is harmless if the format used neither.
    explicit_bzero(rz32.password, sizeof rz32.password);
    explicit_bzero(rhost.password, sizeof rhost.password);
    endRun(rc);
    return static_cast<int>(rc);
}
