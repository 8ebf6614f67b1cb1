// Dialogs 103 and 104 of the SLS administration: the chip card kernel version
// of every LT of a destination and the destination's access technology, each
// changed in the ZOV tables and then, on the operator's word, requested from
// SWIFT through the ZOV request library.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/zaru.h"
#include "osfacet/osutil.h"
#include "rdx/sqlcode.h"
#include "slskernel.h"
#include "tpzcssls.h"
#include "usereqs/netmsgs.h"
#include "usetabls/lts.h"
#include "usetabls/readers.h"

namespace {

const char kSource[] = "slskernel";
const char kComponent[] = "TPZSLSGN";

// Controls of dialog 103 and of dialog 104.
enum : int {
    // The two dialogs reuse the same numbers: 8 is kUsof1 in dialog 103 but kIcc in dialog 104. A
    // handler must therefore keep to the names of its own dialog.
    kOk = 1, kCancel = 2, kHelp = 3, kDest = 6,
    kUsof1 = 8, kUsof2 = 9, kUsof3 = 10, kUsof4 = 11, kKernel = 13, kSpin = 14,
    kYear = 16, kMonth = 17, kDay = 18, kHour = 20, kMinute = 21, kSecond = 22,
    kIcc = 8, kPaper = 9, kTYear = 11, kTMonth = 12, kTDay = 13, kTHour = 15, kTMinute = 16, kTSecond = 17,
};

void error(int number, void* insert = nullptr) { FnPopupMsg(TPZ_MSG_ERROR2, number, insert); }

SlsRequest* dataOf(GkWin dlg) { return reinterpret_cast<SlsRequest*>(gk_vobj_get_data(dlg)); }

std::string text(GkWin dlg, int ctl) {
    char t[64] = {};
    gk_vobj_get_title(gk_win_get_ctl(dlg, ctl), t, sizeof t);
    return t;
}

void set(GkWin dlg, int ctl, const std::string& value) { gk_vobj_set_title(gk_win_get_ctl(dlg, ctl), value.c_str()); }

// The chosen destination (8 characters, blank padded).
std::string chosenDest(GkWin dlg) {
    // The fixed width matters, because callers copy and compare exactly 8 bytes of the destination
    // as a table key. "ABC" becomes "ABC" and five blanks, a longer entry is cut after 8
    // characters, and an empty text gives eight blanks.
    char t[32] = {};
    gk_list_get_sel_text(gk_win_get_ctl(dlg, kDest), t, sizeof t);
    char d[9];
    std::snprintf(d, sizeof d, "%-8.8s", t);
    return d;
}

// The date and time fields with the workstation's date and time.
void fillNow(GkWin dlg, int year, int month, int day, int hour, int minute, int second) {
    // The fields are cut out by position: "20240229" gives "2024", "02" and "29", and "134500"
    // gives "13", "45" and "00".
    char date[32] = {}, time[32] = {};
    datetime(date, 14);        // YYYYMMDD
    datetime(time, 1 << 8);    // HHMMSS
    set(dlg, year, std::string(date, 4));
    set(dlg, month, std::string(date + 4, 2));
    set(dlg, day, std::string(date + 6, 2));
    set(dlg, hour, std::string(time, 2));
    set(dlg, minute, std::string(time + 2, 2));
    set(dlg, second, std::string(time + 4, 2));
}

// The length is tested before the characters are indexed, and the digits before stoi, which would
// throw on a text without a number. With max 23, "07" passes, "7" fails for its length and "24"
// for its value.
bool twoDigits(const std::string& s, int max) {
    return s.size() == 2 && std::isdigit(static_cast<unsigned char>(s[0])) &&
           std::isdigit(static_cast<unsigned char>(s[1])) && std::stoi(s) <= max;
}

// The time check of both dialogs: 0 or 3254.
int checkTime(const std::string& h, const std::string& m, const std::string& s) {
    // The seconds must be valid too, although fillDateTime puts just hours and minutes into the
    // request.
    return twoDigits(h, 23) && twoDigits(m, 59) && twoDigits(s, 59) ? 0 : 3254;
}

// The request record's date "dd/mm/yy" and time "hh:mm".
void fillDateTime(SlsRequest* r, const std::string& y, const std::string& mo, const std::string& d,
                  const std::string& h, const std::string& mi) {
    // Needs values that have passed checkTime and FnCheckActivationDate, since stoi and substr
    // throw on empty or too short texts. Year "2024", month "2" and day "9" give "09/02/24".
    std::snprintf(r->date, sizeof r->date, "%02d/%02d/%s", std::stoi(d), std::stoi(mo), y.substr(2, 2).c_str());
    std::snprintf(r->time, sizeof r->time, "%s:%s", h.c_str(), mi.c_str());
}

// The USOF of the destination into the four fields: the SQL code.
long showUsof(GkWin dlg, SlsRequest* r) {
    char usof[20] = {};
    char dest[9];
    std::snprintf(dest, sizeof dest, "%s", r->destination);
    const long sql = get_icc_usof(dest, usof);
    // The stored form has 19 characters, groups of 6, 5, 4 and 1 with a separator after each of
    // the first three, hence the offsets 0, 7, 13 and 18. strnlen keeps the length within 19 even
    // without a terminator.
    std::string s(usof, strnlen(usof, 19));
    // Cleared first, so that an empty value means "nothing stored" and the OK branch of
    // FnKernelDlg then asks no question about a changed USOF.
    r->storedUsof[0] = '\0';
    if (sql == 0 && s.size() == 19) {
        set(dlg, kUsof1, s.substr(0, 6));
        set(dlg, kUsof2, s.substr(7, 5));
        set(dlg, kUsof3, s.substr(13, 4));
        set(dlg, kUsof4, s.substr(18, 1));
        // Kept without the separators, as 16 characters, so that it can be compared directly with
        // the four fields joined together.
        std::snprintf(r->storedUsof, sizeof r->storedUsof, "%s%s%s%s", s.substr(0, 6).c_str(), s.substr(7, 5).c_str(),
                      s.substr(13, 4).c_str(), s.substr(18, 1).c_str());
    } else {
        // Without this the fields would still show the USOF of the destination chosen before.
        for (int c : {kUsof1, kUsof2, kUsof3, kUsof4}) set(dlg, c, "");
    }
    return sql;
}

// The USOF and the kernel version of the chosen destination: false after 4003.
bool showDestination(GkWin dlg) {
    // A missing USOF is no error and leaves the fields blank. Another SQL error there is reported
    // with 3258 and the work goes on; a failed LT lookup alone returns false, and the callers then
    // destroy the dialog.
    SlsRequest* r = dataOf(dlg);
    std::snprintf(r->destination, sizeof r->destination, "%s", chosenDest(dlg).c_str());
    const long sql = showUsof(dlg, r);
    if (sql != 0 && sql != RDX_SQL_NOT_FOUND) error(3258);
    // The walk sorts after its key: the destination alone comes before its
    // first LT, whatever that LT's ninth character.
    lt_tab1_s lt{};
    std::memcpy(lt.lt_name, r->destination, 8);
    const long found = get_lt_GT(&lt);
    term_lt();
    if (found != 0 && found != RDX_SQL_NOT_FOUND) {
        error(4003);
        return false;
    }
    // The first LT stands for the whole destination. The walk may have run on to an LT of another
    // destination, so the first 8 characters are compared; without an LT of its own the
    // destination is shown with version 1.
    FnSetField(dlg, kKernel, "%1.1d", found == 0 && std::strncmp(lt.lt_name, r->destination, 8) == 0 ? lt.lt_num_2 : 1);
    return true;
}

void refillMain() {
    if (slsMainWin != 0) FnFillLBShown(slsMainWin);
}

// The technology radio buttons for the chosen destination: the other one.
void preselectTechnology(GkWin dlg) {
    // The dialog proposes the change, so the button checked is the opposite of what is stored. A
    // flag starting with "PT" checks kIcc; another flag, a missing row or a failed read checks
    // kPaper. The destination goes into the request record on the way.
    SlsRequest* r = dataOf(dlg);
    std::snprintf(r->destination, sizeof r->destination, "%s", chosenDest(dlg).c_str());
    dest_tab1_s row{};
    std::memcpy(row.dest, r->destination, 8);
    const long sql = get_dest_1(&row);
    term_dest();
    const bool paper = sql == 0 && std::strncmp(row.dest_ext_10, "PT", 2) == 0;
    GkWin group[2] = {gk_win_get_ctl(dlg, kIcc), gk_win_get_ctl(dlg, kPaper)};
    gk_ctl_check_radio(paper ? group[0] : group[1], group, 2);
}

}  // namespace

// 2024 and 2000 are leap years, 1900 is not, as it divides by 100 but not by 400.
int FnIsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0; }

int FnCheckActivationDate(const char* year, const char* month, const char* day) {
    // The year needs its four characters because fillDateTime later takes the third and fourth of
    // them. Month and day may have one digit.
    if (std::strlen(year) != 4 || month[0] == '\0' || day[0] == '\0') return 3255;
    const int y = std::atoi(year), m = std::atoi(month), d = std::atoi(day);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month range must be settled before the month indexes the table of days below.
    if (y < 1900 || y > 2500 || m < 1 || m > 12) return 3255;
    // February 2024 gets 28 + 1 = 29 days, February 2023 stays at 28.
    const int last = days[m - 1] + (m == 2 ? FnIsLeapYear(y) : 0);
    if (d < 1 || d > last) return 3255;
    char today[32] = {};
    datetime(today, 14);
    char given[40];
    std::snprintf(given, sizeof given, "%04d%02d%02d", y, m, d);
    // Both sides are YYYYMMDD with leading zeros, so text order is date order. On 20240301 the
    // date 20240229 gives 3291, while today itself is accepted.
    return std::strncmp(today, given, 8) > 0 ? 3291 : 0;
}

// Returns 0 with the list filled and its first entry selected, 4 when there is no destination, and
// 8 when the walk ends in an error. After 8 the list may be partly filled, and both dialogs close
// themselves on 4 and on 8.
int FnFillDestCB(GkWin dlg, int ctl) {
    QRXFuncTrace ft("", "FnFillDestCB", kSource, __LINE__);
    dest_tab1_s row{};
    // The walk starts after this key, "0" followed by zero bytes, so destinations that sort at or
    // below it are not listed.
    row.dest[0] = '0';
    long sql = get_dest_GT(&row);
    if (sql == RDX_SQL_NOT_FOUND) {
        term_dest_GT();
        return 4;
    }
    GkWin combo = gk_win_get_ctl(dlg, ctl);
    while (sql == 0) {
        char d[9];
        std::snprintf(d, sizeof d, "%.8s", row.dest);
        xvt_list_add(combo, -1, d);
        sql = getnext_dest_GT(&row);
    }
    term_dest_GT();
    // The code -514 counts as a normal end of the walk, just like "not found".
    if (sql != RDX_SQL_NOT_FOUND && sql != -514) return 8;
    // The create branches read the selected entry right after this call, so there has to be a
    // selection.
    gk_list_set_sel(combo, 0, true);
    return 0;
}

// Works on the destination already held in the dialog's record, which must therefore be set before
// the call. The stored USOF goes into that record as well.
int FnShowUSOF(const char*, GkWin dlg, char*) { return static_cast<int>(showUsof(dlg, dataOf(dlg))); }

// Works in two stages: the new version is first written to the LT rows of the destination, then
// the operator is asked whether the request shall be sent. 8 means the tables failed; another
// value is the result of msg_inc_icc_kernel.
int FnDoUpdKernel(GkWin dlg, SlsRequest* r) {
    QRXFuncTrace ft("", "FnDoUpdKernel", kSource, __LINE__);
    // The record outlives one attempt, because the dialog stays open after a refusal or an error;
    // an old refusal must not colour this one.
    r->declined = 0;
    gk_vobj_set_enabled(dlg, false);
    gk_set_busy();
    // The destructor enables the dialog again on each return below, so a new early return needs no
    // extra code.
    struct Enable {
        GkWin dlg;
        ~Enable() { gk_vobj_set_enabled(dlg, true); }
    } enable{dlg};
    // Every LT of the destination once, in name order, from the first one
    // (an LT ending in "0" included); the walk goes on after the name just
    // updated.
    lt_tab1_s key{};
    std::memcpy(key.lt_name, r->destination, 8);
    for (;;) {
        // The search works on a copy, because get_lt_GT overwrites the row it is given with the
        // one it finds.
        lt_tab1_s lt = key;
        const long sql = get_lt_GT(&lt);
        term_lt();
        if (sql == RDX_SQL_NOT_FOUND) break;
        if (sql != 0) {
            FnTrace4005("FnDoUpdKernel", sql, "get_lt_GT");
            return 8;
        }
        // The rows come in name order, so the first one with another destination ends the work.
        if (std::strncmp(lt.lt_name, r->destination, 8) != 0) break;
        // The row is read again for update, so that the columns not changed here are written back
        // with their present values.
        lt_tab1_s upd{};
        std::memcpy(upd.lt_name, lt.lt_name, 9);
        if (get_upd_lt(&upd) != 0) {
            term_upd_lt();
            return 8;
        }
        upd.lt_num_2 = static_cast<int16_t>(r->version[0] - '0');
        if (upd_lt(&upd) != 0) return 8;
        // Moving the key on is what ends the loop. For "TESTDEAA" the key goes from the bare
        // destination to "TESTDEAAA", then "TESTDEAAB", until a foreign name or "not found" comes
        // up.
        std::memcpy(key.lt_name, lt.lt_name, 9);
    }
    char question[TPZ_MSG_TEXT_SIZE];
    FnGetMessage(3283, question, r->destination);
    // A result of 0 is the first button, "Yes". On "No" the LT rows keep the new version and just
    // the request is left out; declined tells the dialog so, as the return value is 0 in both
    // cases.
    if (qrx_xvt_dm_post_ask("Yes", "No", nullptr, "%s", question) != 0) {
        r->declined = 1;
        return 0;
    }
    gk_set_busy();
    const int rc = msg_inc_icc_kernel(r->date, r->time, r->version, r->usof, r->destination, r->error);
    if (rc == 0) {
        char t[64];
        std::snprintf(t, sizeof t, "%s%8.8s", "Updated Kernel version for ", r->destination);
        userlog(102, kComponent, "PfnThrdUPDK", zov_user_id(), t);
    }
    return rc;
}

// Same two stages as FnDoUpdKernel, on the single row of the destination. A "No" also returns 0,
// with no mark in the record, so the dialog treats it like a sent request.
int FnDoChangeTech(GkWin dlg, SlsRequest* r) {
    QRXFuncTrace ft("", "FnDoChangeTech", kSource, __LINE__);
    gk_vobj_set_enabled(dlg, false);
    gk_set_busy();
    struct Enable {
        GkWin dlg;
        ~Enable() { gk_vobj_set_enabled(dlg, true); }
    } enable{dlg};
    dest_tab1_s row{};
    std::memcpy(row.dest, r->destination, 8);
    if (get_upd_dest(&row) != 0) {
        term_upd_dest();
        return 8;
    }
    // The whole field is cleared first, as "PT" written over "ICC" would otherwise leave the final
    // "C" behind.
    std::memset(row.dest_ext_10, 0, sizeof row.dest_ext_10);
    std::memcpy(row.dest_ext_10, r->technology, std::strlen(r->technology));
    const long sql = upd_dest(&row);
    // Called before the result is tested, so that the update is closed after a failure too.
    term_upd_dest();
    if (sql != 0) return 8;
    char question[TPZ_MSG_TEXT_SIZE];
    FnGetMessage(3284, question, r->destination);
    if (qrx_xvt_dm_post_ask("Yes", "No", nullptr, "%s", question) != 0) return 0;
    const int rc = msg_change_tech(r->date, r->time, r->technology, r->destination, r->error);
    if (rc == 0) {
        char t[80];
        std::snprintf(t, sizeof t, "Changed Technology flag to %s for LT %8.8s", r->technology, r->destination);
        userlog(116, kComponent, "PfnThrdCTF", zov_user_id(), t);
    }
    return rc;
}

long FnKernelDlg(GkWin dlg, GkEvent* ev) {
    SlsRequest* r = dataOf(dlg);
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 14020, true);
            gk_help_set_assoc(gk_win_get_ctl(dlg, kSpin), 1217);
            const int rc = FnFillDestCB(dlg, kDest);
            if (rc != 0) {
                error(rc == 4 ? 3253 : 4003);
                gk_vobj_destroy(dlg);
                break;
            }
            fillNow(dlg, kYear, kMonth, kDay, kHour, kMinute, kSecond);
            if (!showDestination(dlg)) gk_vobj_destroy(dlg);
            break;
        }
        case GK_E_CONTROL: {
            const int id = ev->ctlId;
            if (id == kDest && ev->action == GK_CA_SELECT) {
                if (!showDestination(dlg)) gk_vobj_destroy(dlg);
            } else if (id == kSpin && (ev->action == GK_CA_LINE_UP || ev->action == GK_CA_LINE_DOWN)) {
                int v = FnFieldNumber(dlg, kKernel);
                // The version runs in a circle from 1 to 8: up from 8 gives 1, down from 1 gives
                // 8. An empty field reads as 0 and goes to 1 or 8.
                v = ev->action == GK_CA_LINE_UP ? (v >= 8 ? 1 : v + 1) : (v <= 1 ? 8 : v - 1);
                FnSetField(dlg, kKernel, "%1.1d", v);
            } else if (id == kKernel && ev->action == GK_CA_FOCUS_IN) {
                // The focus moves on to the spin control, so the version is changed there and not
                // by typing.
                gk_set_focus(gk_win_get_ctl(dlg, kSpin));
            } else if (ev->action == GK_CA_CHANGE) {
                // The lengths follow the parts of the USOF, 6, 5, 4 and 1. What is left after the
                // version and the year are date and time fields of 2 digits.
                const int max = id == kUsof1 ? 6 : id == kUsof2 ? 5 : id == kUsof3 ? 4 : id == kUsof4 || id == kKernel ? 1
                                : id == kYear ? 4 : 2;
                FnDigitsChanged(ev->ctl, max);
            } else if (id == kOk && ev->action == GK_CA_CLICK) {
                const std::string usof = text(dlg, kUsof1) + text(dlg, kUsof2) + text(dlg, kUsof3) + text(dlg, kUsof4);
                // The length test must come first, since the sixteenth character, read next, is
                // the check digit that luhn_code has to confirm.
                if (usof.size() != 16 || luhn_code(usof.c_str()) != usof[15]) {
                    error(3259);
                    break;
                }
                // The question comes up just when a stored USOF exists and the typed one differs;
                // "No" leaves the dialog open with nothing changed.
                if (r->storedUsof[0] != '\0' && usof != r->storedUsof) {
                    char q[TPZ_MSG_TEXT_SIZE];
                    FnGetMessage(3260, q, nullptr);
                    if (qrx_xvt_dm_post_ask("Yes", "No", nullptr, "%s", q) != 0) break;
                }
                const std::string version = text(dlg, kKernel);
                if (const int t = checkTime(text(dlg, kHour), text(dlg, kMinute), text(dlg, kSecond)); t != 0) {
                    error(t);
                    break;
                }
                if (const int d = FnCheckActivationDate(text(dlg, kYear).c_str(), text(dlg, kMonth).c_str(),
                                                        text(dlg, kDay).c_str());
                    d != 0) {
                    error(d);
                    break;
                }
                // Must stay behind both checks, as it converts the texts without testing them. The
                // destination is already in the record, put there by showDestination.
                fillDateTime(r, text(dlg, kYear), text(dlg, kMonth), text(dlg, kDay), text(dlg, kHour),
                             text(dlg, kMinute));
                std::snprintf(r->version, sizeof r->version, "%.1s", version.c_str());
                std::snprintf(r->usof, sizeof r->usof, "%s", usof.c_str());
                const int rc = FnDoUpdKernel(dlg, r);
                // 8 comes from the tables and has no text of its own, while other values bring the
                // text that the request library left in the record.
                if (rc == 8) {
                    error(4003);
                } else if (rc != 0) {
                    error(3262, r->error);
                } else if (r->declined == 0) {
                    gk_vobj_set_visible(dlg, false);
                    FnPopupMsg(TPZ_MSG_NOTE, 3261, nullptr);
                    refillMain();
                    gk_vobj_destroy(dlg);
                    break;
                }
                // Reached after a refusal or an error. LT rows may have been changed before
                // either, so the main list is read again while the dialog stays open.
                refillMain();
            } else if (id == kCancel && ev->action == GK_CA_CLICK) {
                gk_vobj_destroy(dlg);
            } else if (id == kHelp && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        }
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        // The accepted texts are kept by window handle; entries left behind could be put back into
        // a later field that gets the same handle.
        case GK_E_DESTROY: FnForgetFields(dlg); break;
        default: break;
    }
    return 0;
}

long FnTechFlagDlg(GkWin dlg, GkEvent* ev) {
    SlsRequest* r = dataOf(dlg);
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 14030, true);
            const int rc = FnFillDestCB(dlg, kDest);
            if (rc != 0) {
                error(rc == 4 ? 3253 : 4003);
                gk_vobj_destroy(dlg);
                break;
            }
            fillNow(dlg, kTYear, kTMonth, kTDay, kTHour, kTMinute, kTSecond);
            preselectTechnology(dlg);
            break;
        }
        case GK_E_CONTROL: {
            const int id = ev->ctlId;
            // The order counts: the OK branch takes the first entry being checked as "ICC" and
            // otherwise sends "PT".
            GkWin group[2] = {gk_win_get_ctl(dlg, kIcc), gk_win_get_ctl(dlg, kPaper)};
            if (id == kDest && ev->action == GK_CA_SELECT) {
                preselectTechnology(dlg);
            } else if ((id == kIcc || id == kPaper) && ev->action == GK_CA_CLICK) {
                gk_ctl_check_radio(ev->ctl, group, 2);
            } else if (ev->action == GK_CA_CHANGE) {
                FnDigitsChanged(ev->ctl, id == kTYear ? 4 : 2);
            } else if (id == kOk && ev->action == GK_CA_CLICK) {
                // Taken from the list once more, so that the request matches the selection at the
                // moment of the click.
                std::snprintf(r->destination, sizeof r->destination, "%s", chosenDest(dlg).c_str());
                if (const int t = checkTime(text(dlg, kTHour), text(dlg, kTMinute), text(dlg, kTSecond)); t != 0) {
                    error(t);
                    break;
                }
                if (const int d = FnCheckActivationDate(text(dlg, kTYear).c_str(), text(dlg, kTMonth).c_str(),
                                                        text(dlg, kTDay).c_str());
                    d != 0) {
                    error(d);
                    break;
                }
                fillDateTime(r, text(dlg, kTYear), text(dlg, kTMonth), text(dlg, kTDay), text(dlg, kTHour),
                             text(dlg, kTMinute));
                std::snprintf(r->technology, sizeof r->technology, "%s",
                              gk_ctl_is_checked(group[0]) ? "ICC" : "PT");
                const int rc = FnDoChangeTech(dlg, r);
                // After an error the dialog stays open with its fields as they were, so the
                // operator can try again.
                if (rc == 8) {
                    error(4003);
                } else if (rc != 0) {
                    error(3257, r->error);
                } else {
                    gk_vobj_set_visible(dlg, false);
                    FnPopupMsg(TPZ_MSG_NOTE, 3256, nullptr);
                    gk_vobj_destroy(dlg);
                }
            } else if (id == kCancel && ev->action == GK_CA_CLICK) {
                gk_vobj_destroy(dlg);
            } else if (id == kHelp && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        }
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        case GK_E_DESTROY: FnForgetFields(dlg); break;
        default: break;
    }
    return 0;
}
