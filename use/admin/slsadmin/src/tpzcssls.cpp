// The logical terminals of the SLS administration: main window 101 with the
// LT list, the New LT dialog 102, the Logical Terminal dialog 105 and the
// deletion of an LT with its session keys.
#include "tpzcssls.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "rdx/sqlcode.h"
#include "slskernel.h"
#include "slspregen.h"
#include "usetabls/lts.h"
#include "usetabls/readers.h"

GkWin slsMainWin = 0;

namespace {

const char kSource[] = "tpzcssls";
constexpr int kList = 1;
constexpr int kNameEdit = 5;
constexpr int kReaderCombo = 8;
constexpr int kReaderId = 10;
constexpr long kSelectedMenu = 1001;

SlsLtEntry* cache = nullptr;
short cacheCount = 0;

// The remembered valid text of dialog 102's name field.
char rememberedName[10] = {};

void trace4005(const char* function, long sql, const char* call) { FnTrace4005(function, sql, call); }

void error(int number, void* insert = nullptr) { FnPopupMsg(TPZ_MSG_ERROR2, number, insert); }
void note(int number, void* insert = nullptr) { FnPopupMsg(TPZ_MSG_NOTE, number, insert); }

// Copies a fixed field of n characters into text (n + 1 bytes).
void field(char* text, const char* from, size_t n) {
    std::memcpy(text, from, n);
    text[n] = '\0';
}

// The same without the blanks that pad a character column.
void trimmedField(char* text, const char* from, size_t n) {
    field(text, from, n);
    for (size_t i = std::strlen(text); i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\0'); --i) text[i - 1] = '\0';
}

}  // namespace

void FnSelectedLTName(GkWin win, char name[10]) {
    name[0] = '\0';
    GkWin list = gk_win_get_ctl(win, kList);
    const int sel = gk_list_get_first_sel(list);
    char line[80] = {};
    if (sel < 0 || gk_list_get_elt(list, sel, line, sizeof line) == nullptr) return;
    std::snprintf(name, 10, "%.9s", line);
}

namespace {

// The reader nickname chosen in combo (8 characters, blank padded) into nick.
bool chosenReader(GkWin dlg, int combo, char nick[9]) {
    char text[40] = {};
    if (gk_list_get_sel_text(gk_win_get_ctl(dlg, combo), text, sizeof text) == nullptr) return false;
    std::snprintf(nick, 9, "%-8.8s", text);
    return true;
}

void showFillResult(int rc) {
    if (rc == 4) error(4003);
    else if (rc == 8) error(4002);
    else if (rc == 12) error(4000);
}

}  // namespace

bool FnCheckLTName(const char* name) {
    if (std::strlen(name) != 9) return false;
    for (int i = 0; i < 9; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (i < 6 ? !std::isalpha(c) : !std::isalnum(c)) return false;
    }
    return true;
}

int FnFillLB(GkWin win) {
    QRXFuncTrace ft("", "FnFillLB", kSource, __LINE__);
    GkWin list = gk_win_get_ctl(win, kList);
    const int noted = gk_list_get_first_sel(list);
    gk_menu_set_enabled(win, kSelectedMenu, false);
    gk_menu_update(win);
    gk_set_busy();
    int listed = 0;
    if (!xvt_list_clear(list)) return 12;
    short count = 0;
    if (const long sql = get_lt_count(&count); sql != 0 && sql != RDX_SQL_NOT_FOUND) {
        trace4005("FnFillLB", sql, "get_lt_count");
        return 4;
    }
    FnFreeLTCache();
    if (count <= 0) return 0;
    cache = static_cast<SlsLtEntry*>(gk_mem_zalloc(sizeof(SlsLtEntry) * static_cast<size_t>(count)));
    if (cache == nullptr) {
        FnLogMessage(4002, 1, const_cast<char*>(kSource), const_cast<char*>("FnFillLB"), 12, 12, nullptr);
        return 8;
    }
    lt_tab1_s row{};
    row.lt_name[0] = '0';
    long sql = get_lt_GT(&row);
    if (sql != 0 && sql != RDX_SQL_NOT_FOUND) {
        trace4005("FnFillLB", sql, "get_lt_GT");
        term_lt();
        return 4;
    }
    int rc = 0;
    // The cache holds the rows counted: rows that another program inserts
    // between the count and the walk are listed at the next fill.
    while (sql == 0 && listed < count) {
        SlsLtEntry& e = cache[listed];
        field(e.name, row.lt_name, 9);
        trimmedField(e.reader, row.lt_rdr_name, 8);
        field(e.lsn, row.lt_seq_1, 4);
        field(e.ssn, row.lt_seq_2, 4);
        e.whitelist = row.lt_num_1;
        e.kernel = row.lt_num_2;
        e.iccSet = row.lt_num_3;
        char line[80];
        std::snprintf(line, sizeof line, "%-9.9s                %-2.2d                 %1.1d", e.name, e.whitelist,
                      e.kernel);
        xvt_list_add(list, -1, line);
        ++listed;
        cacheCount = static_cast<short>(listed);
        sql = getnext_lt(&row);
    }
    if (sql != 0 && sql != RDX_SQL_NOT_FOUND) {
        trace4005("FnFillLB", sql, "getnext_lt");
        rc = 4;
    }
    term_lt();
    if (listed > 0) {
        gk_menu_set_enabled(win, kSelectedMenu, true);
        gk_list_set_sel(list, noted >= 0 && noted < listed ? noted : 0, true);
        gk_set_focus(list);
    }
    gk_menu_update(win);
    return rc;
}

int FnFillLBShown(GkWin win) {
    const int rc = FnFillLB(win);
    showFillResult(rc);
    return rc;
}

void FnFreeLTCache() {
    if (cache != nullptr) gk_mem_free(cache);
    cache = nullptr;
    cacheCount = 0;
}

SlsLtEntry* FnGetLTPtr(const char* name) {
    QRXFuncTrace ft("", "FnGetLTPtr", kSource, __LINE__);
    for (short i = 0; i < cacheCount; ++i)
        if (std::strncmp(cache[i].name, name, 9) == 0) return &cache[i];
    FnLogMessage(4000, 1, const_cast<char*>(kSource), const_cast<char*>("FnGetLTPtr"), 12, 12, nullptr);
    return nullptr;
}

int FnfillNickCB(GkWin dlg, int ctl) {
    QRXFuncTrace ft("", "FnfillNickCB", kSource, __LINE__);
    term_rdr_no_GT();
    rdr_tab1_s row{};
    row.rdr_no[0] = '0';
    long sql = get_rdr_no_GT(&row);
    if (sql == RDX_SQL_NOT_FOUND) {
        term_rdr_no_GT();
        return 4;
    }
    if (sql != 0) {
        trace4005("FnfillNickCB", sql, "get_rdr_no_GT");
        term_rdr_no_GT();
        return 8;
    }
    GkWin combo = gk_win_get_ctl(dlg, ctl);
    while (sql == 0) {
        char nick[9];
        trimmedField(nick, row.rdr_name, 8);
        xvt_list_add(combo, 0, nick);
        sql = getnext_rdr_no_GT(&row);
    }
    term_rdr_no_GT();
    if (sql != RDX_SQL_NOT_FOUND) {
        trace4005("FnfillNickCB", sql, "getnext_rdr_no_GT");
        return 8;
    }
    gk_list_set_sel(combo, 0, true);
    return 0;
}

int FnselectSCR(GkWin dlg, int combo, int text) {
    QRXFuncTrace ft("", "FnselectSCR", kSource, __LINE__);
    rdr_tab1_s row{};
    char nick[9];
    if (!chosenReader(dlg, combo, nick)) return 8;
    std::memcpy(row.rdr_name, nick, 8);
    if (const long sql = get_rdr_1(&row); sql != 0) {
        trace4005("FnselectSCR", sql, "get_rdr_1");
        term_rdr();
        return 8;
    }
    char id[9];
    std::snprintf(id, sizeof id, "%.6s", row.rdr_no);
    gk_vobj_set_title(gk_win_get_ctl(dlg, text), id);
    term_rdr();
    return 0;
}

int FnInsertLT(GkWin dlg) {
    QRXFuncTrace ft("", "FnInsertLT", kSource, __LINE__);
    lt_tab1_s row{};
    char name[16] = {};
    gk_vobj_get_title(gk_win_get_ctl(dlg, kNameEdit), name, sizeof name);
    std::memcpy(row.lt_name, name, 9);
    char nick[9];
    if (!chosenReader(dlg, kReaderCombo, nick)) return 8;
    std::memcpy(row.lt_rdr_name, nick, 8);
    std::memcpy(row.lt_seq_1, "0001", 4);
    std::memcpy(row.lt_seq_2, "0001", 4);
    row.lt_num_1 = 0;  // whitelist flag
    row.lt_num_2 = 1;  // kernel version
    row.lt_num_3 = 1;  // ICC set
    std::memcpy(row.lt_code, "YY", 2);
    row.lt_flag = 'Y';
    std::snprintf(row.lt_params, sizeof row.lt_params, "%s", "SYSTEMURGENTNORMAL");
    const long sql = insert_lt(&row);
    if (sql == RDX_SQL_DUPLICATE_KEY) return 4;
    return sql == 0 ? 0 : 8;
}

int FnUpdateLTReader(GkWin dlg) {
    QRXFuncTrace ft("", "FnUpdateLTReader", kSource, __LINE__);
    lt_tab1_s row{};
    char name[16] = {};
    gk_vobj_get_title(gk_win_get_ctl(dlg, kNameEdit), name, sizeof name);
    std::memcpy(row.lt_name, name, 9);
    if (get_upd_lt(&row) != 0) {
        term_upd_lt();
        return 8;
    }
    char nick[9];
    if (!chosenReader(dlg, kReaderCombo, nick)) {
        term_upd_lt();
        return 8;
    }
    std::memcpy(row.lt_rdr_name, nick, 8);
    return upd_lt(&row) == 0 ? 0 : 8;
}

int FnDeleteLT(GkWin win) {
    QRXFuncTrace ft("", "FnDeleteLT", kSource, __LINE__);
    char name[10];
    FnSelectedLTName(win, name);
    if (name[0] == '\0') return 8;
    lt_tab1_s row{};
    std::memcpy(row.lt_name, name, 9);
    if (delete_lt(&row) != 0) return 8;
    term_lt();
    lt_tab2_s keys{};
    std::memcpy(keys.sk_lt_name, name, 9);
    const long sql = delete_lt2_lt(&keys);
    return sql == 0 || sql == RDX_SQL_NOT_FOUND ? 0 : 8;
}

// Dialog 102, New Logical Terminal.
long FnNewLTDlg(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 14010, true);
            const int rc = FnfillNickCB(dlg, kReaderCombo);
            if (rc == 4 || rc == 8) {
                error(rc == 4 ? 3250 : 4003);
                break;
            }
            if (FnselectSCR(dlg, kReaderCombo, kReaderId) != 0) {
                error(4003);
                break;
            }
            rememberedName[0] = '\0';
            gk_vobj_set_title(gk_win_get_ctl(dlg, kNameEdit), "");
            gk_vobj_set_enabled(gk_win_get_ctl(dlg, 1), false);
            gk_set_focus(gk_win_get_ctl(dlg, kNameEdit));
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == kNameEdit && ev->action == GK_CA_CHANGE) {
                char text[64] = {};
                gk_vobj_get_title(ev->ctl, text, sizeof text);
                bool valid = std::strlen(text) <= 9;
                for (char* c = text; valid && *c; ++c) valid = std::isalnum(static_cast<unsigned char>(*c)) != 0;
                if (!valid) {
                    gk_beep();
                    qrx_xvt_vobj_set_title(ev->ctl, rememberedName);
                    break;
                }
                char upper[10] = {};
                for (size_t i = 0; text[i]; ++i) upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
                std::snprintf(rememberedName, sizeof rememberedName, "%s", upper);
                if (std::strcmp(upper, text) != 0) qrx_xvt_vobj_set_title(ev->ctl, upper);
                gk_vobj_set_enabled(gk_win_get_ctl(dlg, 1), std::strlen(upper) == 9);
            } else if (ev->ctlId == kReaderCombo && ev->action == GK_CA_SELECT) {
                if (FnselectSCR(dlg, kReaderCombo, kReaderId) != 0) error(4003);
            } else if (ev->ctlId == 1 && ev->action == GK_CA_CLICK) {
                char name[16] = {};
                gk_vobj_get_title(gk_win_get_ctl(dlg, kNameEdit), name, sizeof name);
                if (!FnCheckLTName(name)) {
                    error(3290);
                    break;
                }
                const int rc = FnInsertLT(dlg);
                if (rc == 0) {
                    note(3266);
                    gk_vobj_destroy(dlg);
                } else {
                    error(rc == 4 ? 3251 : 4003);
                }
            } else if (ev->ctlId == 2 && ev->action == GK_CA_CLICK) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3 && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// Dialog 105, Logical Terminal: the card reader of the selected LT.
long FnLTDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<SlsDialogData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 14040, true);
            char name[10];
            FnSelectedLTName(data->parent, name);
            const SlsLtEntry* lt = FnGetLTPtr(name);
            if (lt == nullptr) {
                error(4000);
                gk_vobj_destroy(dlg);
                break;
            }
            gk_vobj_set_title(gk_win_get_ctl(dlg, kNameEdit), lt->name);
            const int rc = FnfillNickCB(dlg, kReaderCombo);
            if (rc == 4 || rc == 8) {
                error(rc == 4 ? 3250 : 4003);
                break;
            }
            GkWin combo = gk_win_get_ctl(dlg, kReaderCombo);
            if (gk_list_count(combo) == 0 || gk_list_set_sel_text(combo, lt->reader, 0) < 0) {
                gk_list_set_sel(combo, 0, true);
                error(3263);
            }
            if (FnselectSCR(dlg, kReaderCombo, kReaderId) != 0) error(4003);
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == kReaderCombo && ev->action == GK_CA_SELECT) {
                if (FnselectSCR(dlg, kReaderCombo, kReaderId) != 0) error(4003);
            } else if (ev->ctlId == 1 && ev->action == GK_CA_CLICK) {
                char name[16] = {}, nick[9];
                gk_vobj_get_title(gk_win_get_ctl(dlg, kNameEdit), name, sizeof name);
                const SlsLtEntry* lt = FnGetLTPtr(name);
                char current[9];
                std::snprintf(current, sizeof current, "%-8.8s", lt != nullptr ? lt->reader : "");
                if (chosenReader(dlg, kReaderCombo, nick) && std::strcmp(nick, current) != 0) {
                    if (FnUpdateLTReader(dlg) != 0) {
                        error(4003);
                        break;
                    }
                    note(3264);
                    FnFillLBShown(data->parent);
                }
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2 && ev->action == GK_CA_CLICK) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3 && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

void FnSlsMenu(GkWin, long command) {
    QRXFuncTrace ft("", "FnSlsMenu", kSource, __LINE__);
    GkWin win = slsMainWin;
    if (win == 0) return;
    switch (command) {
        case 1003:
            if (gk_dlg_create_res(GK_MODAL, 102, FnNewLTDlg, 0) == 0) gk_dm_error("Can't open dialog");
            FnFillLBShown(win);
            break;
        case 1004:
        case 1005:
            zov_run_dialog(command == 1004 ? 103 : 104, command == 1004 ? FnKernelDlg : FnTechFlagDlg, win,
                           sizeof(SlsRequest));
            gk_set_focus(gk_win_get_ctl(win, kList));
            break;
        case 1006: zov_run_dialog(105, FnLTDlg, win, sizeof(SlsDialogData)); break;
        case 1008: zov_run_dialog(107, FnPregenDlg, win, sizeof(SlsPregenData)); break;
        case 1009: zov_run_dialog(108, FnDeleteKeysDlg, win, sizeof(SlsPregenData)); break;
        case 1010: {
            char text[TPZ_MSG_TEXT_SIZE];
            FnGetMessage(3252, text, nullptr);
            if (qrx_xvt_dm_post_ask("No", "Yes", nullptr, "%s", text) != 1) break;
            if (FnDeleteLT(win) != 0) {
                error(4003);
                break;
            }
            note(3265);
            FnFillLBShown(win);
            break;
        }
        case 1011: FnFillLBShown(win); break;
        default: break;
    }
}

long FnSlsMainWin(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            slsMainWin = win;
            zov_main_window_create(win, 14000, "SLS Administration - Help", "slsadmin.hlp");
            qrx_xvt_Icon(win, const_cast<char*>("SLS"), 40, 40, nullptr);
            if (FnFillLBShown(win) != 0) gk_vobj_destroy(win);
            return 0;
        }
        case GK_E_DESTROY: slsMainWin = 0; break;
        case GK_E_CONTROL:
            if (ev->ctlId == kList && ev->action == GK_CA_DBLCLICK)
                zov_run_dialog(105, FnLTDlg, win, sizeof(SlsDialogData));
            return 0;
        default: break;
    }
    zov_main_window_event(win, ev, kList);
    return 0;
}
