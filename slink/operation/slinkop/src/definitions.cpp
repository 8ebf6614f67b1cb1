// The LT definition dialogs of slinkop: Network Data (102), Select/Login
// Application (104), Delivery Subsets (105), Select State (106), Logout/Quit
// (107), Dialog behaviour (108) and Refresh interval (110). Edit fields are
// checked at every change: a refused text beeps and puts back the last
// accepted one.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ctltabls/ctltabls.h"
#include "definitions.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "rdx/sqlcode.h"
#include "ufmclnt/ufmlog.h"
#include "usetabls/lts.h"
#include "usetabls/readers.h"

namespace {

std::string fieldText(GkWin win, int id) {
    char text[256] = "";
    gk_vobj_get_title(gk_win_get_ctl(win, id), text, sizeof text);
    return text;
}

void setText(GkWin win, int id, const std::string& text) { gk_vobj_set_title(gk_win_get_ctl(win, id), text.c_str()); }
void enable(GkWin win, int id, bool on) { gk_vobj_set_enabled(gk_win_get_ctl(win, id), on); }
void show(GkWin win, int id, bool on) { gk_vobj_set_visible(gk_win_get_ctl(win, id), on); }
bool checked(GkWin win, int id) { return gk_ctl_is_checked(gk_win_get_ctl(win, id)); }

// Checks the radio button id of the buttons first to last.
void checkRadio(GkWin win, int id, int first, int last) {
    GkWin group[8];
    int n = 0;
    for (int i = first; i <= last && n < 8; ++i) group[n++] = gk_win_get_ctl(win, i);
    gk_ctl_check_radio(gk_win_get_ctl(win, id), group, n);
}

std::string chosen(GkWin win, int id) {
    char text[64] = "";
    gk_list_get_sel_text(gk_win_get_ctl(win, id), text, sizeof text);
    return text;
}

void choose(GkWin win, int id, const std::string& text) { gk_list_set_sel_text(gk_win_get_ctl(win, id), text.c_str(), 0); }

void fillChoices(GkWin win, int id, std::initializer_list<const char*> texts) {
    GkWin list = gk_win_get_ctl(win, id);
    xvt_list_clear(list);
    for (const char* t : texts) xvt_list_add(list, -1, t);
}

void showHelp(GkWin win) {
    GkEvent help;
    help.type = GK_E_HELP;
    help.helpObj = win;
    qrx_KVFX_DisplayTopic(win, &help);
}

// What an edit field accepts.
enum class Rule { Digits, Alnum, AlnumUpper, Any };

struct Field {
    int id;
    Rule rule;
    int most;
};

// The last accepted texts of a dialog's edit fields, by control id.
struct Accepted {
    std::string text[64];
};

bool fits(const std::string& text, Rule rule, int most) {
    if (static_cast<int>(text.size()) > most) return false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (rule == Rule::Digits && !std::isdigit(u)) return false;
        if ((rule == Rule::Alnum || rule == Rule::AlnumUpper) && !std::isalnum(u)) return false;
    }
    return true;
}

// The rule of a changed field: true when the text was taken (upper-cased as
// the rule says), false after the beep and the restore.
bool checkField(GkWin win, const Field& f, Accepted* a) {
    std::string text = fieldText(win, f.id);
    if (!fits(text, f.rule, f.most)) {
        gk_beep();
        setText(win, f.id, a->text[f.id]);
        return false;
    }
    if (f.rule == Rule::AlnumUpper) {
        std::string upper = text;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        a->text[f.id] = upper;
        if (upper != text) setText(win, f.id, upper);
        return true;
    }
    a->text[f.id] = text;
    return true;
}

const Field* fieldOf(const Field* fields, int n, int id) {
    for (int i = 0; i < n; ++i)
        if (fields[i].id == id) return &fields[i];
    return nullptr;
}

// Sets an edit field's text as the program's own (accepted) text.
void putField(GkWin win, Accepted* a, int id, const std::string& text) {
    a->text[id] = text;
    setText(win, id, text);
}

// The LT of the LT list's selected line (message 4000 when unknown).
slo_lt_s* listLt() { return selected_lt(slo_list_win); }

void copyText(char* to, size_t width, const std::string& text) {
    std::memset(to, 0, width);
    std::memcpy(to, text.data(), std::min(text.size(), width - 1));
}

// The frame of every dialog with a block: create makes the dialog's data D
// (holding the block), destroy frees both, close destroys. The data, or null
// when the event is done with.
template <class D>
D* dialogData(GkWin win, GkEvent* ev) {
    auto* d = reinterpret_cast<D*>(gk_vobj_get_data(win));
    if (ev->type == GK_E_CREATE) {
        d = new D{};
        d->block = reinterpret_cast<slo_dlgparm_s*>(gk_vobj_get_data(win));
        gk_vobj_set_data(win, reinterpret_cast<long>(d));
    } else if (ev->type == GK_E_DESTROY) {
        if (d) {
            std::free(d->block);
            delete d;
        }
        gk_vobj_set_data(win, 0);
        return nullptr;
    } else if (ev->type == GK_E_CLOSE) {
        gk_vobj_destroy(win);
        return nullptr;
    }
    return d;
}

}  // namespace

// ---- 102: Network Data -----------------------------------------------------------------

namespace {

const Field kNetFields[] = {
    {14, Rule::AlnumUpper, 8}, {15, Rule::Digits, 2}, {17, Rule::Digits, 15}, {19, Rule::Digits, 15},
    {21, Rule::Digits, 15},    {25, Rule::Alnum, 8},  {30, Rule::Digits, 4},  {32, Rule::Digits, 4},
};
constexpr int kNetFieldCount = sizeof kNetFields / sizeof kNetFields[0];

struct NetDialog {
    slo_dlgparm_s* block;
    BTProductRec entry;
    Accepted accepted;
    int retries, delay, recovery;
};

slinkdata_s* netData(NetDialog* d) { return reinterpret_cast<slinkdata_s*>(d->entry.area.raw); }

void enableByLineType(GkWin win, int lineType) {
    const NetEnabling e = net_enabling(lineType);
    for (int id : {9, 10, 11}) enable(win, id, e.dialType);
    for (int id : {22, 23}) enable(win, id, e.suspend);
    for (int id : {16, 17}) enable(win, id, e.phone);
    for (int id : {18, 19, 20, 21}) enable(win, id, e.dte);
}

int checkedLineType(GkWin win) {
    for (int i = 0; i < 4; ++i)
        if (checked(win, 5 + i)) return i;
    return 0;
}

void showNumbers(GkWin win, NetDialog* d) {
    putField(win, &d->accepted, 36, std::to_string(d->retries));
    putField(win, &d->accepted, 40, std::to_string(d->delay));
    putField(win, &d->accepted, 44, std::to_string(d->recovery));
}

void netCreate(GkWin win, NetDialog* d) {
    gk_help_set_assoc(win, 102, true);
    enable(win, 1, slo_connected == 0);
    RCODES rc{};
    if (BTAccess(TID_PRODUCTS, &d->entry, BT_KEY_PURPOSE, BT_PURPOSE_SLINK, &rc) != 0) {
        show_msg(MSG_ERROR, 4000);
        gk_vobj_destroy(win);
        return;
    }
    fillChoices(win, 23, {"No", "Yes"});
    fillChoices(win, 27, {"128", "256", "512", "1024", "2048", "4096", "8192"});
    const slinkdata_s* s = netData(d);
    const bool manual = s->dial_type <= 1;
    checkRadio(win, manual ? 10 : 11, 10, 11);
    const int lineType = s->line_type <= 3 ? s->line_type : 0;
    checkRadio(win, 5 + lineType, 5, 8);
    enableByLineType(win, lineType);
    for (int id : {16, 17}) enable(win, id, manual && net_enabling(lineType).phone);
    auto text = [](const char* field, size_t width) { return std::string(field, strnlen(field, width)); };
    putField(win, &d->accepted, 14, text(s->destinat, sizeof s->destinat));
    putField(win, &d->accepted, 15, text(s->connid, sizeof s->connid));
    putField(win, &d->accepted, 17, text(s->localadr, sizeof s->localadr));
    putField(win, &d->accepted, 19, text(s->localdte, sizeof s->localdte));
    putField(win, &d->accepted, 21, text(s->remotedte, sizeof s->remotedte));
    putField(win, &d->accepted, 25, text(s->dirname, sizeof s->dirname));
    putField(win, &d->accepted, 30, text(s->acktime, sizeof s->acktime));
    putField(win, &d->accepted, 32, text(s->asstime, sizeof s->asstime));
    gk_list_set_sel(gk_win_get_ctl(win, 27), pdu_size_index(s->pdu_size), true);
    gk_list_set_sel(gk_win_get_ctl(win, 23), s->suspend == 1 ? 1 : 0, true);
    d->retries = shown_retries(s->retries);
    d->delay = shown_delay(s->delay);
    d->recovery = shown_recovery(s->maxdelay);
    showNumbers(win, d);
}

// Takes every field into the entry's network data.
void netTake(GkWin win, NetDialog* d) {
    slinkdata_s* s = netData(d);
    s->line_type = static_cast<uint16_t>(checkedLineType(win));
    s->dial_type = checked(win, 10) ? 1 : 3;
    copyText(s->destinat, sizeof s->destinat, fieldText(win, 14));
    copyText(s->connid, sizeof s->connid, fieldText(win, 15));
    if (s->line_type == 1) copyText(s->localadr, sizeof s->localadr, fieldText(win, 17));
    copyText(s->localdte, sizeof s->localdte, fieldText(win, 19));
    copyText(s->remotedte, sizeof s->remotedte, fieldText(win, 21));
    s->suspend = chosen(win, 23) == "Yes" ? 1 : 0;
    copyText(s->dirname, sizeof s->dirname, fieldText(win, 25));
    s->pdu_size = static_cast<uint16_t>(std::atoi(chosen(win, 27).c_str()));
    copyText(s->acktime, sizeof s->acktime, fieldText(win, 30));
    copyText(s->asstime, sizeof s->asstime, fieldText(win, 32));
    s->retries = static_cast<uint32_t>(d->retries);
    s->delay = d->delay;
    s->maxdelay = static_cast<uint32_t>(d->recovery);
}

void netOk(GkWin win, NetDialog* d) {
    if (slo_connected == 1) {
        show_msg(MSG_NOTE, 8913);
        return;
    }
    netTake(win, d);
    char field[128] = "";
    if (check_network_data(netData(d), field) == 0) {
        char message[QRX_MSG_BUFFER_SIZE];
        get_msg_text(8919, message, field);
        show_msg(MSG_ERROR, 8919, field);
        if (QRXDiagLog("slinkop", "PB_OK", message, "SLINK", '.', 'E') != 0) {
            show_msg(MSG_ERROR, 4308, pLoggingBuf);
            gk_app_destroy();
        }
        return;
    }
    gk_set_busy();
    RCODES rc{};
    if (BTWrite(TID_PRODUCTS, &d->entry, &rc) != 0) {
        show_msg(MSG_ERROR, 4000);
        return;
    }
    switch (gpa_running()) {
        case 8: show_msg(MSG_ERROR, 4000); return;
        case 0: gk_vobj_destroy(win); return;
        default:
            // The running message process takes the new data as a new INIT.
            if (start_slink(0) != 0 || wait_gpa_answer(1) != 0) {
                show_msg(MSG_ERROR, 8911);
                return;
            }
            gk_vobj_destroy(win);
    }
}

void netScroll(GkWin win, NetDialog* d, int bar, bool up) {
    if (bar == 37) d->retries = step_retries(d->retries, up);
    else if (bar == 41) d->delay = step_delay(d->delay, up);
    else if (bar == 45) d->recovery = step_recovery(d->recovery, up);
    else return;
    showNumbers(win, d);
}

}  // namespace

long dlg_network_data(GkWin win, GkEvent* ev) {
    NetDialog* d = dialogData<NetDialog>(win, ev);
    if (!d) return 0;
    switch (ev->type) {
        case GK_E_CREATE: netCreate(win, d); break;
        case GK_E_CONTROL: {
            const int id = ev->ctlId;
            if (ev->action == GK_CA_CHANGE) {
                if (const Field* f = fieldOf(kNetFields, kNetFieldCount, id)) {
                    if (checkField(win, *f, &d->accepted) && id == 14 && d->accepted.text[14].size() == 8)
                        gk_set_focus(gk_win_get_ctl(win, 15));
                } else if (id == 36 || id == 40 || id == 44) {
                    // Changed only by their scroll bars.
                    if (fieldText(win, id) != d->accepted.text[id]) setText(win, id, d->accepted.text[id]);
                }
                break;
            }
            if (ev->action == GK_CA_FOCUS_IN && (id == 36 || id == 40 || id == 44)) {
                gk_set_focus(gk_win_get_ctl(win, id + 1));
                break;
            }
            if (ev->action == GK_CA_LINE_UP || ev->action == GK_CA_LINE_DOWN) {
                netScroll(win, d, id, ev->action == GK_CA_LINE_UP);
                break;
            }
            if (ev->action != GK_CA_CLICK) break;
            if (id >= 5 && id <= 8) {
                checkRadio(win, id, 5, 8);
                enableByLineType(win, id - 5);
                if (net_enabling(id - 5).phone && checked(win, 11)) enable(win, 17, false);
            } else if (id == 10 || id == 11) {
                checkRadio(win, id, 10, 11);
                const bool phone = id == 10 && net_enabling(checkedLineType(win)).phone;
                enable(win, 16, phone);
                enable(win, 17, phone);
                if (id == 11) copyText(netData(d)->localadr, sizeof netData(d)->localadr, fieldText(win, 17));
            } else if (id == 1) {
                netOk(win, d);
            } else if (id == 2) {
                gk_vobj_destroy(win);
            } else if (id == 3) {
                showHelp(win);
            }
            break;
        }
        default: break;
    }
    return 0;
}

// ---- 104: Select/Login Application -------------------------------------------------------

namespace {

const Field kSlsFields[] = {{12, Rule::Digits, 1}, {14, Rule::Digits, 2}, {16, Rule::Digits, 2}, {18, Rule::Digits, 4}};

struct SlsDialog {
    slo_dlgparm_s* block;
    slo_lt_s* lt;
    Accepted accepted;
    bool noReaders;
};

bool isLogin(const SlsDialog* d) { return d->block->kind == DLG_LOGIN; }

void enableByKeySource(GkWin win, SlsDialog* d, int source) {
    const KeyEnabling e = key_enabling(source);
    const bool reader = e.reader && !d->noReaders;
    enable(win, 9, reader);
    enable(win, 10, reader);
    enable(win, 11, e.kernel);
    enable(win, 12, e.kernel);
    enable(win, 13, e.whitelist);
    enable(win, 14, e.whitelist);
    enable(win, 15, e.iccSet);
    enable(win, 16, e.iccSet);
}

int checkedSource(GkWin win) {
    for (int s = KEY_DISK_OR_READER; s <= KEY_MANUAL; ++s)
        if (checked(win, 4 + s)) return s;
    return KEY_DISK;
}

// Fills the card reader names in reader number order: false when the
// dialog must close (message shown).
bool fillReaders(GkWin win, SlsDialog* d) {
    GkWin combo = gk_win_get_ctl(win, 10);
    rdr_tab1_s row{};
    long sql = get_rdr_no_GT(&row);
    if (sql != 0 && sql != RDX_SQL_NOT_FOUND) {
        term_rdr_no_GT();
        gk_vobj_set_visible(win, false);
        show_msg(MSG_ERROR, 4003);
        return false;
    }
    while (sql == 0) {
        xvt_list_add(combo, -1, std::string(row.rdr_name, strnlen(row.rdr_name, sizeof row.rdr_name)).c_str());
        sql = getnext_rdr_no_GT(&row);
    }
    term_rdr_no_GT();
    if (sql != RDX_SQL_NOT_FOUND) show_msg(MSG_ERROR, 4003);
    if (gk_list_count(combo) == 0) {
        const int source = isLogin(d) ? d->lt->login_source : d->lt->select_source;
        if (source == KEY_DISK_OR_READER || source == KEY_READER) show_msg(MSG_NOTE, 8908);
        d->noReaders = true;
        for (int id : {5, 7, 9, 10}) enable(win, id, false);
        if (!checked(win, 8)) {
            checkRadio(win, 6, 5, 8);
            enableByKeySource(win, d, KEY_DISK);
        }
        return true;
    }
    choose(win, 10, std::string(d->lt->reader, strnlen(d->lt->reader, sizeof d->lt->reader)));
    return true;
}

void slsCreate(GkWin win, SlsDialog* d) {
    gk_help_set_assoc(win, 104, true);
    d->lt = listLt();
    if (!d->lt) return;
    const bool login = isLogin(d);
    const int source = login ? d->lt->login_source : d->lt->select_source;
    checkRadio(win, 4 + (source >= KEY_DISK_OR_READER && source <= KEY_MANUAL ? source : KEY_DISK), 5, 8);
    enableByKeySource(win, d, source);
    lt_tab1_s row{};
    std::memcpy(row.lt_name, d->lt->name, 9);
    const long sql = get_lt_1(&row);
    term_lt();
    if (sql != 0) {
        show_msg(MSG_ERROR, 4003);
        gk_vobj_destroy(win);
        return;
    }
    char* seq = login ? d->lt->login_seq : d->lt->select_seq;
    std::memcpy(seq, login ? row.lt_seq_1 : row.lt_seq_2, 4);
    putField(win, &d->accepted, 18, std::string(seq, strnlen(seq, 4)));
    putField(win, &d->accepted, 12, std::to_string(d->lt->kernel));
    putField(win, &d->accepted, 14, std::to_string(d->lt->whitelist));
    putField(win, &d->accepted, 16, std::to_string(d->lt->icc_set));
    const bool command = d->block->mode == DLG_MODE_COMMAND;
    std::string title = login ? (command ? "SWIFT Login " : "Login Parameters for ")
                              : (command ? "Select Application for " : "Select Parameters for ");
    gk_vobj_set_title(win, (title + d->lt->name).c_str());
    setText(win, 17, login ? "LSN" : "SSN");
    show(win, 19, !login);
    show(win, 20, !login);
    show(win, 17, command);
    show(win, 18, command);
    setText(win, 1, command ? (login ? "Login" : "Select") : "OK");
    if (!fillReaders(win, d)) gk_vobj_destroy(win);
}

void slsOk(GkWin win, SlsDialog* d) {
    slo_lt_s* lt = d->lt;
    const bool login = isLogin(d);
    const int16_t source = static_cast<int16_t>(checkedSource(win));
    (login ? lt->login_source : lt->select_source) = source;
    const bool command = d->block->mode == DLG_MODE_COMMAND;
    char seq[8];
    std::snprintf(seq, sizeof seq, "%4.4d", std::atoi(fieldText(win, 18).c_str()) % 10000);
    if (command) std::memcpy(login ? lt->login_seq : lt->select_seq, seq, 4);
    if (set_menu_state(slo_list_win) == 8) show_msg(MSG_ERROR, 4000);
    std::memset(lt->reader, 0, sizeof lt->reader);
    const std::string reader = chosen(win, 10);
    std::memcpy(lt->reader, reader.data(), std::min(reader.size(), sizeof lt->reader));
    lt->kernel = static_cast<int16_t>(std::atoi(fieldText(win, 12).c_str()));
    lt->whitelist = static_cast<int16_t>(std::atoi(fieldText(win, 14).c_str()));
    lt->icc_set = static_cast<int16_t>(std::atoi(fieldText(win, 16).c_str()));
    if (!command) {
        gk_vobj_destroy(win);
        return;
    }
    if (login) prepare_login(lt, seq);
    else prepare_select(lt, seq);
    if (source == KEY_MANUAL) {
        // The manual key dialog sends the command.
        gk_vobj_set_visible(win, false);
        open_dialog(114, dlg_manual_key, d->block->owner, d->block->kind, d->block->mode);
        gk_vobj_destroy(win);
        return;
    }
    gk_vobj_set_enabled(win, false);
    gk_set_busy();
    char reason[512] = "";
    const int got = get_session_key(lt, login ? DLG_LOGIN : DLG_SELECT, source, reason);
    gk_vobj_set_enabled(win, true);
    if (got != 0) {
        show_msg(MSG_ERROR, 8909, reason);
        return;
    }
    const int rc = login ? cmd_login() : cmd_select();
    if (rc != 0) {
        show_msg(MSG_ERROR, 4000);
        return;
    }
    char text[64];
    if (login) std::snprintf(text, sizeof text, "LT: %s", lt->name);
    else std::snprintf(text, sizeof text, "LT: %s   AP:%s", lt->name, "FIN");
    slo_userlog(login ? 67 : 74, "EVENT_PB_OK", text);
    gk_vobj_destroy(win);
}

}  // namespace

long dlg_sls_params(GkWin win, GkEvent* ev) {
    SlsDialog* d = dialogData<SlsDialog>(win, ev);
    if (!d) return 0;
    switch (ev->type) {
        case GK_E_CREATE: slsCreate(win, d); break;
        case GK_E_CONTROL: {
            const int id = ev->ctlId;
            if (ev->action == GK_CA_CHANGE) {
                if (const Field* f = fieldOf(kSlsFields, 4, id)) checkField(win, *f, &d->accepted);
                break;
            }
            if (ev->action != GK_CA_CLICK) break;
            if (id >= 5 && id <= 8) {
                checkRadio(win, id, 5, 8);
                enableByKeySource(win, d, id - 4);
            } else if (id == 1 && d->lt) {
                slsOk(win, d);
            } else if (id == 2) {
                gk_vobj_destroy(win);
            } else if (id == 3) {
                showHelp(win);
            } else if (id == 19 || id == 20) {
                open_definition_dialog(id == 19 ? 105 : 106, win, d->block->kind, d->block->mode);
            }
            break;
        }
        default: break;
    }
    return 0;
}

// ---- 105: Delivery Subsets ---------------------------------------------------------------

namespace {

struct PlainDialog {
    slo_dlgparm_s* block;
    slo_lt_s* lt;
    Accepted accepted;
};

PlainDialog* plainData(GkWin win, GkEvent* ev) { return dialogData<PlainDialog>(win, ev); }

void titled(GkWin win, const char* title, const slo_lt_s* lt) {
    gk_vobj_set_title(win, (std::string(title) + lt->name).c_str());
}

}  // namespace

long dlg_delivery(GkWin win, GkEvent* ev) {
    PlainDialog* d = plainData(win, ev);
    if (!d) return 0;
    if (ev->type == GK_E_CREATE) {
        d->lt = listLt();
        if (!d->lt) {
            gk_vobj_destroy(win);
            return 0;
        }
        titled(win, "Delivery Subsets for ", d->lt);
        for (int i = 0; i < 30; ++i) {
            std::string text(d->lt->delivery + i * 6, strnlen(d->lt->delivery + i * 6, 6));
            if (text.find_first_not_of(' ') == std::string::npos) text.clear();
            putField(win, &d->accepted, 4 + i, text);
        }
    } else if (ev->type == GK_E_CONTROL) {
        const int id = ev->ctlId;
        if (ev->action == GK_CA_CHANGE && id >= 4 && id <= 33) {
            checkField(win, Field{id, Rule::Any, 6}, &d->accepted);
        } else if (ev->action == GK_CA_CLICK && id == 1) {
            std::memset(d->lt->delivery, 0, sizeof d->lt->delivery);
            for (int i = 0; i < 30; ++i) {
                const std::string text = fieldText(win, 4 + i);
                std::memcpy(d->lt->delivery + i * 6, text.data(), std::min<size_t>(text.size(), 6));
            }
            gk_vobj_destroy(win);
        } else if (ev->action == GK_CA_CLICK && id == 2) {
            gk_vobj_destroy(win);
        } else if (ev->action == GK_CA_CLICK && id == 3) {
            showHelp(win);
        }
    }
    return 0;
}

// ---- 106: Select State -------------------------------------------------------------------

long dlg_select_state(GkWin win, GkEvent* ev) {
    PlainDialog* d = plainData(win, ev);
    if (!d) return 0;
    if (ev->type == GK_E_CREATE) {
        d->lt = listLt();
        if (!d->lt) {
            gk_vobj_destroy(win);
            return 0;
        }
        titled(win, "Select State for ", d->lt);
        for (int i = 0; i < 3; ++i) {
            const char value = d->lt->select_state[i];
            setText(win, 10 + i, value ? std::string(1, value) : "");
            fillChoices(win, 7 + i, {"Y", "N"});
            choose(win, 7 + i, value == 'N' ? "N" : "Y");
        }
    } else if (ev->type == GK_E_CONTROL) {
        const int id = ev->ctlId;
        if (ev->action == GK_CA_SELECT) {
            if (id == 8 && chosen(win, 8) == "N") choose(win, 9, "N");
            if (id == 9 && chosen(win, 9) == "Y") choose(win, 8, "Y");
        } else if (ev->action == GK_CA_CLICK && id == 1) {
            const char out = chosen(win, 8) == "N" ? 'N' : 'Y', queue = chosen(win, 9) == "N" ? 'N' : 'Y';
            if (select_state_refusal(out, queue, d->lt->delivery) != 0) {
                show_msg(MSG_NOTE, 8920);
                return 0;
            }
            d->lt->select_state[0] = chosen(win, 7) == "N" ? 'N' : 'Y';
            d->lt->select_state[1] = out;
            d->lt->select_state[2] = queue;
            gk_vobj_destroy(win);
        } else if (ev->action == GK_CA_CLICK && id == 2) {
            gk_vobj_destroy(win);
        } else if (ev->action == GK_CA_CLICK && id == 14) {
            showHelp(win);
        }
    }
    return 0;
}

// ---- 107: Logout/Quit ----------------------------------------------------------------------

long dlg_not_before(GkWin win, GkEvent* ev) {
    PlainDialog* d = plainData(win, ev);
    if (!d) return 0;
    const bool logout = d->block->kind == DLG_LOGOUT;
    if (ev->type == GK_E_CREATE) {
        d->lt = listLt();
        if (!d->lt) return 0;
        titled(win, logout ? "SWIFT Logout " : "Quit application for ", d->lt);
        setText(win, 11, logout ? "Next log-in not before:" : "Next select of that AP not before:");
        setText(win, 1, logout ? "Logout" : "Quit");
        for (int id : {4, 5, 6}) putField(win, &d->accepted, id, "");
        enable(win, 1, true);
    } else if (ev->type == GK_E_CONTROL) {
        const int id = ev->ctlId;
        if (ev->action == GK_CA_CHANGE && id >= 4 && id <= 6) {
            checkField(win, Field{id, Rule::Digits, 2}, &d->accepted);
            enable(win, 1, not_before_complete(fieldText(win, 4), fieldText(win, 5), fieldText(win, 6)));
        } else if (ev->action == GK_CA_CLICK && id == 1 && d->lt) {
            const std::string stamp = not_before_stamp(fieldText(win, 4), fieldText(win, 5), fieldText(win, 6));
            const int check = check_not_before(stamp);
            if (check != 0) {
                show_msg(MSG_NOTE, 8900, check == 1 ? "day" : "time");
                return 0;
            }
            char field[7] = {};
            std::memcpy(field, stamp.data(), 6);
            const int rc = logout ? cmd_logout(d->lt->name, field) : cmd_quit(d->lt->name, field);
            if (rc != 0) {
                show_msg(MSG_ERROR, 4000);
                return 0;
            }
            char text[64];
            if (logout) std::snprintf(text, sizeof text, "LT: %s", d->lt->name);
            else std::snprintf(text, sizeof text, "LT: %s   AP: %s", d->lt->name, "FIN");
            slo_userlog(logout ? 66 : 73, "EVENT_PB_OK", text);
            gk_vobj_destroy(win);
        } else if (ev->action == GK_CA_CLICK && id == 2) {
            gk_vobj_destroy(win);
        }
    }
    return 0;
}

// ---- 108: Dialog behaviour -----------------------------------------------------------------

long dlg_behaviour(GkWin win, GkEvent* ev) {
    PlainDialog* d = plainData(win, ev);
    if (!d) return 0;
    if (ev->type == GK_E_CREATE) {
        d->lt = listLt();
        if (!d->lt) return 0;
        titled(win, "Dialog behaviour for LT ", d->lt);
        if (d->lt->technology == TECH_PAPER) {
            checkRadio(win, 8, 8, 9);
            for (int id : {7, 8, 9}) enable(win, id, false);
        } else {
            checkRadio(win, d->lt->show_login == 1 ? 8 : 9, 8, 9);
        }
        checkRadio(win, d->lt->show_logout == 1 ? 11 : 12, 11, 12);
    } else if (ev->type == GK_E_CONTROL && ev->action == GK_CA_CLICK) {
        const int id = ev->ctlId;
        if (id == 8 || id == 9) {
            checkRadio(win, id, 8, 9);
        } else if (id == 11 || id == 12) {
            checkRadio(win, id, 11, 12);
        } else if (id == 1 && d->lt) {
            d->lt->show_login = d->lt->show_select = checked(win, 8) ? 1 : 0;
            d->lt->show_logout = d->lt->show_quit = checked(win, 11) ? 1 : 0;
            if (set_menu_state(slo_list_win) == 8) show_msg(MSG_ERROR, 4000);
            gk_vobj_destroy(win);
        } else if (id == 2) {
            gk_vobj_destroy(win);
        } else if (id == 3) {
            showHelp(win);
        }
    }
    return 0;
}

// ---- 110: Refresh interval -----------------------------------------------------------------

long dlg_refresh(GkWin win, GkEvent* ev) {
    auto* block = reinterpret_cast<slo_refresh_s*>(gk_vobj_get_data(win));
    if (!block) return 0;
    auto value = [&] { return std::atoi(fieldText(win, 5).c_str()); };
    switch (ev->type) {
        case GK_E_CREATE: setText(win, 5, std::to_string(block->interval)); break;
        case GK_E_CLOSE: gk_vobj_destroy(win); break;
        case GK_E_CONTROL: {
            const int id = ev->ctlId;
            if (ev->action == GK_CA_FOCUS_IN && id == 5) {
                gk_set_focus(gk_win_get_ctl(win, 6));
            } else if ((ev->action == GK_CA_LINE_UP || ev->action == GK_CA_LINE_DOWN) && id == 6) {
                setText(win, 5, std::to_string(refresh_step(value(), ev->action == GK_CA_LINE_UP, false)));
            } else if (ev->action == GK_CA_CLICK && (id == 7 || id == 8)) {
                setText(win, 5, std::to_string(refresh_step(value(), id == 7, true)));
            } else if (ev->action == GK_CA_CLICK && id == 1) {
                block->new_interval = static_cast<int16_t>(value());
                GkEvent user;
                user.type = GK_E_USER;
                user.userId = 1;
                gk_post_event_from_thread(block->win, &user);
                gk_vobj_destroy(win);
            } else if (ev->action == GK_CA_CLICK && id == 2) {
                gk_vobj_destroy(win);
            } else if (ev->action == GK_CA_CLICK && id == 3) {
                showHelp(win);
            }
            break;
        }
        default: break;
    }
    return 0;
}
