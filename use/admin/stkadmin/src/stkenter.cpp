// Dialogs 106 "Enter Secure Transmission Key (STK) into DB" and 109 "Enter STK
// in Data Base": two persons each type a part of the STK (32 hexadecimal
// characters in four fields) with its check value; the STK is the exclusive
// or of both, stored enciphered under the storage key with its KCV in ZOV
// table 1. The second person is another user: he signs in dialog 111 with his
// own user id and password, checked by user and function management, and
// must hold right 1201. The parts stay in the fields and in this process's
// memory only, which is wiped when it is no longer needed.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/zaru.h"
#include "rdx/sqlcode.h"
#include "stkadmin.h"
#include "stkprint.h"
#include "ufmclnt/ufmclnt.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keycheck.h"
#include "usereqs/keysettings.h"
#include "usetabls/params.h"

namespace {

const char kSource[] = "tpzctstk";
constexpr int32_t kRight = 1201;

// The controls of one of the two dialogs.
struct Layout {
    int labels[3];
    int fields[5];  // part 1 twice, part 2 twice, check value
    const char* module;
};
constexpr Layout k106{{5, 6, 7}, {8, 9, 10, 11, 12}, "stk_ent"};
constexpr Layout k109{{14, 15, 16}, {17, 18, 19, 20, 21}, "stk_ent2"};

const char* const kFirstLabels[3] = {"STK 1st person, part 1", "STK 1st person, part 2",
                                     "Key check value 1st person"};
const char* const kSecondLabels[3] = {"STK 2nd person, part 1", "STK 2nd person, part 2",
                                      "Key check value 2nd person"};

// The state of an opening of a dialog.
struct Entry {
    bool second;
    char accepted[5][9];
    char part1[33], check1[5];
    char secondUser[9];  // the confirmed second person, once he signed
};
Entry entry106, entry109;

Entry& entryOf(const Layout& l) { return &l == &k106 ? entry106 : entry109; }

void wipe(Entry& e) { explicit_bzero(&e, sizeof e); }

void setLabels(GkWin dlg, const Layout& l, const char* const* texts) {
    for (int i = 0; i < 3; ++i) gk_vobj_set_title(gk_win_get_ctl(dlg, l.labels[i]), texts[i]);
}

void clearFields(GkWin dlg, const Layout& l, Entry& e) {
    for (int i = 0; i < 5; ++i) {
        e.accepted[i][0] = '\0';
        gk_vobj_set_title(gk_win_get_ctl(dlg, l.fields[i]), "");
    }
}

// A change of a field's text: hexadecimal digits only (upper case), 8 (the
// check value 4) at most; a refused keystroke beeps and disappears.
void typed(GkWin dlg, const Layout& l, Entry& e, int index, GkWin ctl) {
    const size_t room = index == 4 ? 4 : 8;
    char text[16] = {};
    gk_vobj_get_title(ctl, text, static_cast<int>(room) + 2);
    bool valid = std::strlen(text) <= room;
    for (size_t i = 0; valid && text[i] != '\0'; ++i) {
        valid = std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
        text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    if (valid) std::memcpy(e.accepted[index], text, std::strlen(text) + 1);
    else gk_beep();
    explicit_bzero(text, sizeof text);
    qrx_xvt_vobj_set_title(ctl, e.accepted[index]);
    if (std::strlen(e.accepted[index]) == room)
        gk_set_focus(gk_win_get_ctl(dlg, index == 4 ? 1 : l.fields[index + 1]));
}

// The part and check value of the fields: false (after 3201 or 3202) when
// they are incomplete or do not fit.
bool readPart(GkWin dlg, const Layout& l, char* part, char* check) {
    part[0] = '\0';
    for (int i = 0; i < 4; ++i) {
        char piece[10] = {};
        gk_vobj_get_title(gk_win_get_ctl(dlg, l.fields[i]), piece, 9);
        const size_t have = std::strlen(part), n = strnlen(piece, 8);
        std::memcpy(part + have, piece, n);
        part[have + n] = '\0';
        explicit_bzero(piece, sizeof piece);
    }
    char value[6] = {};
    gk_vobj_get_title(gk_win_get_ctl(dlg, l.fields[4]), value, 5);
    std::snprintf(check, 5, "%.4s", value);
    explicit_bzero(value, sizeof value);
    if (std::strlen(part) != 32 || std::strlen(check) != 4) {
        FnPopupMsg(TPZ_MSG_ERROR, 3201, nullptr);
        return false;
    }
    if (chk_stk(part, check) != 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 3202, nullptr);
        return false;
    }
    return true;
}

// Dialog 111: the second person's user id and password.
struct SecondPerson {
    GkWin owner;
    int32_t ok;
    char user[9];
    char password[31];
};

long secondPersonDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<SecondPerson*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 13045, true);
            gk_edit_set_limit(gk_win_get_ctl(dlg, 6), 8);
            gk_edit_set_limit(gk_win_get_ctl(dlg, 8), 30);
            gk_set_focus(gk_win_get_ctl(dlg, 6));
            break;
        case GK_E_CONTROL:
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId == 1) {
                gk_vobj_get_title(gk_win_get_ctl(dlg, 6), data->user, sizeof data->user);
                gk_vobj_get_title(gk_win_get_ctl(dlg, 8), data->password, sizeof data->password);
                gk_vobj_set_title(gk_win_get_ctl(dlg, 8), "");
                data->ok = 1;
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2) {
                gk_vobj_set_title(gk_win_get_ctl(dlg, 8), "");
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE:
            gk_vobj_set_title(gk_win_get_ctl(dlg, 8), "");
            gk_vobj_destroy(dlg);
            break;
        default: break;
    }
    return 0;
}

// The second person signs: true when user and function management confirms
// another user with his password and right 1201.
bool secondPersonSigns(Entry& e) {
    if (e.secondUser[0] != '\0') return true;
    SecondPerson person{};
    const bool shown = stkRunDialog(111, secondPersonDlg, &person, sizeof person);
    if (!shown || person.ok == 0) {
        explicit_bzero(&person, sizeof person);
        return false;
    }
    const int32_t rc = UFMVerifySecondPerson(person.user, person.password, kRight, zov_user());
    explicit_bzero(person.password, sizeof person.password);
    switch (rc) {
        case UFM_RC_OK: std::snprintf(e.secondUser, sizeof e.secondUser, "%s", person.user); return true;
        case UFM_RC_NO_AUTHORITY: FnPopupMsg(TPZ_MSG_ERROR, 3216, person.user); return false;
        case UFM_RC_NOT_HELD: FnPopupMsg(TPZ_MSG_ERROR, 3217, person.user); return false;
        default: FnPopupMsg(TPZ_MSG_ERROR, 3218, person.user); return false;
    }
}

// Forms, enciphers and stores the STK: true when stored; kcv receives it.
bool store(const Layout& l, const char* part1, const char* part2, char* kcv) {
    unsigned char stk[16] = {};
    gen_stk(part1, part2, stk, kcv);
    unsigned char zero[16] = {}, storage[8] = {};
    tpz_storage_key(storage);
    fjkst1(zero, storage, stk, stk);
    explicit_bzero(storage, sizeof storage);
    use_tab1_s row{};
    const char* call = "get_upd_tab1";
    long sql = get_upd_tab1(&row);
    if (sql == RDX_SQL_NOT_FOUND) {
        row = use_tab1_s{};
        std::memcpy(row.stk, stk, sizeof row.stk);
        std::memcpy(row.stk_kcv, kcv, sizeof row.stk_kcv);
        call = "insert_tab1";
        sql = insert_tab1(&row);
    } else if (sql == 0) {
        std::memcpy(row.stk, stk, sizeof row.stk);
        std::memcpy(row.stk_kcv, kcv, sizeof row.stk_kcv);
        call = "upd_tab1";
        sql = upd_tab1(&row);
    }
    explicit_bzero(stk, sizeof stk);
    explicit_bzero(row.stk, sizeof row.stk);
    if (sql == 0) return true;
    term_upd_tab1();
    char format[48];
    std::snprintf(format, sizeof format, "%%d from function %s", call);
    stkTraceSql(l.module, "E_CREATE", sql, format);
    FnPopupMsg(TPZ_MSG_ERROR, 4003, nullptr);
    return false;
}

// "Continue": true when the dialog has stored the STK and closed.
bool proceed(GkWin dlg, const Layout& l, GkWin main) {
    Entry& e = entryOf(l);
    if (!e.second) {
        if (!readPart(dlg, l, e.part1, e.check1)) return false;
        clearFields(dlg, l, e);
        setLabels(dlg, l, kSecondLabels);
        e.second = true;
        if (&l == &k109) stkOfferPrint(dlg, e.part1, e.check1, nullptr);
        gk_set_focus(gk_win_get_ctl(dlg, l.fields[0]));
        return false;
    }
    char part2[33] = {}, check2[5] = {};
    bool ok = readPart(dlg, l, part2, check2);
    if (ok && std::strcmp(part2, e.part1) == 0) {
        // Two equal parts give an STK of zero bytes.
        FnPopupMsg(TPZ_MSG_ERROR, 3219, nullptr);
        ok = false;
    }
    char kcv[16] = {};
    ok = ok && secondPersonSigns(e) && store(l, e.part1, part2, kcv);
    if (!ok) {
        explicit_bzero(part2, sizeof part2);
        explicit_bzero(check2, sizeof check2);
        return false;
    }
    stkShowInstalled(main, kcv);
    gk_vobj_set_visible(dlg, false);
    FnPopupMsg(TPZ_MSG_NOTE, 3203, nullptr);
    char log[96];
    std::snprintf(log, sizeof log, "Entered STK on CBT (1st person %s, 2nd person %s)", zov_user_id(), e.secondUser);
    userlog(125, "TPZSTK", "DLG_ENTER_eh", zov_user_id(), log);
    term_upd_tab1();
    if (&l == &k109) stkOfferPrint(dlg, part2, check2, kcv);
    explicit_bzero(part2, sizeof part2);
    explicit_bzero(check2, sizeof check2);
    wipe(e);
    gk_vobj_destroy(dlg);
    return true;
}

// The events both dialogs share; true when handled. main is the window whose
// status line shows the new STK.
bool entryEvent(GkWin dlg, GkEvent* ev, const Layout& l, GkWin main, int32_t* done) {
    Entry& e = entryOf(l);
    switch (ev->type) {
        case GK_E_DESTROY: wipe(e); return false;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); return true;
        case GK_E_CONTROL:
            for (int i = 0; i < 5; ++i)
                if (ev->ctlId == l.fields[i] && ev->action == GK_CA_CHANGE) {
                    typed(dlg, l, e, i, ev->ctl);
                    return true;
                }
            if (ev->action != GK_CA_CLICK) return false;
            if (ev->ctlId == 1) {
                if (proceed(dlg, l, main)) *done = 1;
            } else if (ev->ctlId == 2) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            return true;
        default: return false;
    }
}

void opened(GkWin dlg, const Layout& l, long topic) {
    Entry& e = entryOf(l);
    wipe(e);
    gk_help_set_assoc(dlg, topic, true);
    setLabels(dlg, l, kFirstLabels);
    clearFields(dlg, l, e);
}

}  // namespace

long FnEnterDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<stk_enter_s*>(gk_vobj_get_data(dlg));
    if (ev->type == GK_E_CREATE) {
        opened(dlg, k106, 13040);
        FnPopupMsg(TPZ_MSG_NOTE, 3200, nullptr);
        gk_set_focus(gk_win_get_ctl(dlg, k106.fields[0]));
        return 0;
    }
    entryEvent(dlg, ev, k106, data->owner, &data->done);
    return 0;
}

long FnEnterAfterGenerateDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<stk_reader_s*>(gk_vobj_get_data(dlg));
    if (ev->type == GK_E_CREATE) {
        opened(dlg, k109, 13045);
        gk_vobj_set_title(gk_win_get_ctl(dlg, 6), data->name);
        gk_vobj_set_title(gk_win_get_ctl(dlg, 8), data->number);
        gk_vobj_set_title(gk_win_get_ctl(dlg, 10), "SCR");
        gk_vobj_set_title(gk_win_get_ctl(dlg, 12), data->location);
        FnPopupMsg(TPZ_MSG_NOTE, 3215, nullptr);
        gk_set_focus(gk_win_get_ctl(dlg, k109.fields[0]));
        return 0;
    }
    int32_t done = 0;
    entryEvent(dlg, ev, k109, data->owner, &done);
    return 0;
}
