// The session key sources of slinkop (disk, the LT's card reader, manual input,
// the paper table) and the dialogs Login/Select PT (111), Manual Session Key
// Input (114) and Session Key Information (115).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basetool/wipe.h"
#include "comports/comports.h"
#include "rdx/sqlcode.h"
#include "readrapi/readrapi.h"
#include "slinkop.h"
#include "usereqs/cardframe.h"
#include "usereqs/keycheck.h"
#include "usereqs/readercmds.h"
#include "usetabls/readers.h"

namespace {

// Where the 32 hexadecimal characters of the generated key lie in the reply
// of command "20" (after the identification, the status, the card serial
// number, the key id and the key version).
constexpr int kReplyKeyOffset = 39;

const char* sequenceOf(const slo_lt_s* lt, int16_t kind) { return kind == DLG_LOGIN ? lt->login_seq : lt->select_seq; }

}  // namespace

int key_from_disk(slo_lt_s* lt, int16_t kind, unsigned char* key, char app, char* reason) {
    reason[0] = 0;
    gk_set_busy();
    char seq[5] = {}, kernel[8], whl[8], icc[8];
    std::memcpy(seq, sequenceOf(lt, kind), 4);
    std::snprintf(kernel, sizeof kernel, "%d", lt->kernel);
    std::snprintf(whl, sizeof whl, "%d", lt->whitelist);
    std::snprintf(icc, sizeof icc, "%d", lt->icc_set);
    char message[CR_ERROR_TEXT_SIZE] = "";
    // The numbers in the order of the key table's columns (whitelist flag,
    // kernel version, ICC set), in which slsadmin stores its keys.
    const int16_t rc = get_key_disk(lt->name, seq, app, whl, kernel, icc, key, 0, message);
    if (rc != 0) {
        std::snprintf(reason, CR_ERROR_TEXT_SIZE, "%s", message);
        char insert[CR_ERROR_TEXT_SIZE + 16];
        std::snprintf(insert, sizeof insert, "%d %s", rc, message);
        trace_msg(10, 1, "key_from_disk", rc, 0, insert);
        return rc;
    }
    if (gk_dlg_create_res(GK_MODELESS, 115, dlg_key_info, sNumLeftSKs) == 0) gk_dm_error("Can't open dialog");
    return 0;
}

int key_from_reader(slo_lt_s* lt, int16_t kind, unsigned char* key, char kindChar, const char* reader, char* reason) {
    gk_set_busy();
    reason[0] = 0;
    rdr_tab1_s row{};
    std::memcpy(row.rdr_name, reader, 8);
    const long sql = get_rdr_1(&row);
    if (sql != 0) {
        char insert[64];
        std::snprintf(insert, sizeof insert, "%ld from function get_rdr_1", sql);
        trace_msg(4005, 1, "key_from_reader", static_cast<int>(sql), 0, insert);
        get_msg_text(4003, reason, nullptr);
        return sql == RDX_SQL_NOT_FOUND ? 100 : 8;
    }
    const unsigned char params[4] = {row.line_params[0], row.line_params[1], row.line_params[2], 0};
    const uint16_t port = static_cast<uint16_t>(row.com_port);
    const std::string host(row.rdr_host, strnlen(row.rdr_host, sizeof row.rdr_host));
    char text[CR_ERROR_TEXT_SIZE] = "";
    const short opened = init_cr(host.c_str(), static_cast<unsigned short>(row.tcp_port), port,
                                 static_cast<unsigned short>(row.line_speed), params, text);
    if (opened != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "%d", opened);
        trace_msg(8, 1, "key_from_reader", opened, 0, code);
        std::snprintf(reason, CR_ERROR_TEXT_SIZE, "%s", text);
        close_cr(0, port, text);
        return 12;
    }
    char seq[5] = {};
    std::memcpy(seq, sequenceOf(lt, kind), 4);
    if (std::strcmp(seq, "0000") == 0) std::strcpy(seq, "????");
    char kernel[8];
    std::snprintf(kernel, sizeof kernel, "%d", lt->kernel);
    resp20_s reply{};
    const int rc = reader_key_result(gen_key(lt->name, kindChar, kernel[0], seq, &reply, port, 0, text),
                                     reinterpret_cast<const resp00_s*>(&reply), text);
    char ignored[CR_ERROR_TEXT_SIZE];
    close_cr(0, port, ignored);
    if (rc != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "%d", rc);
        trace_msg(9, 1, "key_from_reader", rc, 0, code);
        std::snprintf(reason, CR_ERROR_TEXT_SIZE, "%s", text);
        wipeSecret(&reply, sizeof reply);
        return 12;
    }
    unsigned char plain[16];
    short written = 0;
    trans_to_cbt(reinterpret_cast<const char*>(&reply) + kReplyKeyOffset, 32, plain, &written);
    key_transform(plain, key);
    wipeSecret(plain, sizeof plain);
    wipeSecret(&reply, sizeof reply);
    char trace[160];
    std::snprintf(trace, sizeof trace, "SK received from card reader %8.8s for LT:%9.9s %s%4.4s KV:%c id:%c", reader,
                  lt->name, kind == DLG_LOGIN ? "LSN:" : "SSN:", sequenceOf(lt, kind), kernel[0], kindChar);
    trace_text(4, "key_from_reader", trace);
    return 0;
}

int get_session_key(slo_lt_s* lt, int16_t kind, int16_t source, char* reason) {
    unsigned char key[16] = {};
    const char app = kind == DLG_LOGIN ? 'G' : 'F';
    const char kindChar = kind == DLG_LOGIN ? '0' : '1';
    int rc = 8;
    switch (source) {
        case KEY_DISK_OR_READER:
            rc = key_from_disk(lt, kind, key, app, reason);
            if (rc != 0) rc = key_from_reader(lt, kind, key, kindChar, lt->reader, reason);
            break;
        case KEY_DISK: rc = key_from_disk(lt, kind, key, app, reason); break;
        case KEY_READER: rc = key_from_reader(lt, kind, key, kindChar, lt->reader, reason); break;
        default: std::strcpy(reason, "no key source"); break;
    }
    if (rc == 0) put_session_key(kind, key);
    wipeSecret(key, sizeof key);
    return rc;
}

bool manual_key_ok(const std::string& key, const std::string& check) {
    if (key.size() != 32 || check.size() != 4) return false;
    return check_sessionkey(key.c_str(), check.c_str()) == 0;
}

// ---- dialog 111: Login/Select PT -------------------------------------------------

namespace {

struct PaperDialog {
    slo_dlgparm_s* block;
    slo_lt_s* lt;
    char last[3][8];  // the last accepted texts of fields 5, 7, 9
};

const int kPaperFields[3] = {5, 7, 9};

std::string fieldText(GkWin win, int id) {
    char text[128] = "";
    gk_vobj_get_title(gk_win_get_ctl(win, id), text, sizeof text);
    return text;
}

bool allDigits(const std::string& s, size_t most) {
    if (s.size() > most) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

void enablePaperOk(GkWin win) {
    bool complete = true;
    for (int id : kPaperFields) complete = complete && fieldText(win, id).size() == 4;
    gk_vobj_set_enabled(gk_win_get_ctl(win, 1), complete);
}

void fillPaperKeys(GkWin win) {
    int rand = 0, resp = 0;
    if (paper_table_keys(std::atoi(fieldText(win, 5).c_str()), &rand, &resp) != 0) {
        gk_dm_error("Unable to get random and response key");
        return;
    }
    gk_vobj_set_title(gk_win_get_ctl(win, 7), paper_key_text(rand).c_str());
    gk_vobj_set_title(gk_win_get_ctl(win, 9), paper_key_text(resp).c_str());
}

void paperOk(GkWin win, PaperDialog* d) {
    const std::string seq = fieldText(win, 5), rand = fieldText(win, 7), resp = fieldText(win, 9);
    slo_lt_s* lt = d->lt;
    char text[64];
    if (d->block->kind == DLG_LOGIN) {
        if (rand.size() < 4 || resp.size() < 4) {
            show_msg(MSG_NOTE, 8900, "key");
            return;
        }
        prepare_login(lt, lt->login_seq);
        put_paper_keys(DLG_LOGIN, seq.c_str(), rand.c_str(), resp.c_str());
        const int rc = cmd_login();
        if (rc == 0) {
            std::snprintf(text, sizeof text, "LT: %s", lt->name);
            slo_userlog(67, "EVENT_PB_OK", text);
            gk_vobj_destroy(win);
        } else {
            show_msg(MSG_ERROR, 4000);
        }
        return;
    }
    if (rand.size() < 4 || resp.size() < 4) {
        show_msg(MSG_NOTE, 8900, "");
        return;
    }
    prepare_select(lt, lt->select_seq);
    put_paper_keys(DLG_SELECT, seq.c_str(), rand.c_str(), resp.c_str());
    const int rc = cmd_select();
    if (rc == 0) {
        std::snprintf(text, sizeof text, "LT: %s   AP:%s", lt->name, "FIN");
        slo_userlog(74, "EVENT_PB_OK", text);
        gk_vobj_destroy(win);
    } else {
        show_msg(MSG_ERROR, 4000);
    }
}

}  // namespace

long dlg_paper_table(GkWin win, GkEvent* ev) {
    auto* d = reinterpret_cast<PaperDialog*>(gk_vobj_get_data(win));
    switch (ev->type) {
        case GK_E_CREATE: {
            auto* block = reinterpret_cast<slo_dlgparm_s*>(gk_vobj_get_data(win));
            d = static_cast<PaperDialog*>(std::calloc(1, sizeof(PaperDialog)));
            d->block = block;
            gk_vobj_set_data(win, reinterpret_cast<long>(d));
            gk_vobj_set_visible(gk_win_get_ctl(win, 12), false);
            d->lt = selected_lt(block->owner);
            if (!d->lt) {
                gk_vobj_destroy(win);
                break;
            }
            const bool login = block->kind == DLG_LOGIN;
            char title[64];
            std::snprintf(title, sizeof title, "%s%s", login ? "SWIFT Login (PT) " : "Select Application (PT) for ",
                          d->lt->name);
            gk_vobj_set_title(win, title);
            gk_vobj_set_title(gk_win_get_ctl(win, 4), login ? "LSN" : "SSN");
            gk_vobj_set_title(gk_win_get_ctl(win, 1), login ? "Login" : "Select");
            gk_vobj_set_visible(gk_win_get_ctl(win, 10), !login);
            gk_vobj_set_visible(gk_win_get_ctl(win, 11), !login);
            char seq[5] = {};
            std::memcpy(seq, login ? d->lt->login_seq : d->lt->select_seq, 4);
            std::snprintf(d->last[0], sizeof d->last[0], "%s", allDigits(seq, 4) ? seq : "");
            gk_vobj_set_title(gk_win_get_ctl(win, 5), d->last[0]);
            if (!login) clear_cmd(270);
            enablePaperOk(win);
            break;
        }
        case GK_E_DESTROY:
            if (d) {
                std::free(d->block);
                std::free(d);
            }
            gk_vobj_set_data(win, 0);
            break;
        case GK_E_CLOSE: gk_vobj_destroy(win); break;
        case GK_E_CONTROL: {
            if (!d) break;
            if (ev->action == GK_CA_CHANGE) {
                for (int i = 0; i < 3; ++i) {
                    if (ev->ctlId != kPaperFields[i]) continue;
                    const std::string text = fieldText(win, ev->ctlId);
                    if (allDigits(text, 4)) {
                        std::snprintf(d->last[i], sizeof d->last[i], "%s", text.c_str());
                        enablePaperOk(win);
                    } else {
                        gk_beep();
                        gk_vobj_set_title(ev->ctl, d->last[i]);
                    }
                }
                break;
            }
            if (ev->action != GK_CA_CLICK) break;
            switch (ev->ctlId) {
                case 1: paperOk(win, d); break;
                case 2: gk_vobj_destroy(win); break;
                case 3: fillPaperKeys(win); break;
                case 12:
                    fillPaperKeys(win);
                    gk_vobj_set_enabled(gk_win_get_ctl(win, 1), true);
                    break;
                // The Delivery subsets and Select state dialogs of this select.
                case 10: open_definition_dialog(105, win, DLG_SELECT, DLG_MODE_COMMAND); break;
                case 11: open_definition_dialog(106, win, DLG_SELECT, DLG_MODE_COMMAND); break;
                default: break;
            }
            break;
        }
        default: break;
    }
    return 0;
}

// ---- dialog 114: Manual Session Key Input -----------------------------------------

namespace {

struct ManualDialog {
    slo_dlgparm_s* block;
    char last[9][8];  // fields 6 to 14
};

void manualOk(GkWin win, ManualDialog* d) {
    std::string key;
    for (int id = 6; id <= 13; ++id) key += fieldText(win, id);
    const std::string check = fieldText(win, 14);
    if (!manual_key_ok(key, check)) {
        show_msg(MSG_NOTE, 8900, "key or check value");
        return;
    }
    unsigned char plain[16], sent[16];
    short written = 0;
    trans_to_cbt(key.c_str(), 32, plain, &written);
    key_transform(plain, sent);
    const bool login = d->block->kind == DLG_LOGIN;
    put_session_key(login ? DLG_LOGIN : DLG_SELECT, sent);
    wipeSecret(plain, sizeof plain);
    wipeSecret(sent, sizeof sent);
    key.assign(key.size(), '0');
    char lt[10] = {};
    std::memcpy(lt, cmd_data() + 4, 9);
    const int rc = login ? cmd_login() : cmd_select();
    if (rc != 0) {
        show_msg(MSG_ERROR, 4000);
        return;
    }
    char text[64];
    if (login) std::snprintf(text, sizeof text, "LT: %s", lt);
    else std::snprintf(text, sizeof text, "LT: %s   AP: %s", lt, "FIN");
    slo_userlog(login ? 67 : 74, "EVENT_PB_OK", text);
    gk_vobj_destroy(win);
}

}  // namespace

long dlg_manual_key(GkWin win, GkEvent* ev) {
    auto* d = reinterpret_cast<ManualDialog*>(gk_vobj_get_data(win));
    switch (ev->type) {
        case GK_E_CREATE: {
            auto* block = reinterpret_cast<slo_dlgparm_s*>(gk_vobj_get_data(win));
            d = static_cast<ManualDialog*>(std::calloc(1, sizeof(ManualDialog)));
            d->block = block;
            gk_vobj_set_data(win, reinterpret_cast<long>(d));
            for (int id = 6; id <= 14; ++id) {
                gk_vobj_set_title(gk_win_get_ctl(win, id), "");
                gk_edit_set_limit(gk_win_get_ctl(win, id), 4);
            }
            gk_set_focus(gk_win_get_ctl(win, 6));
            break;
        }
        case GK_E_DESTROY:
            if (d) {
                std::free(d->block);
                std::memset(d, 0, sizeof *d);
                std::free(d);
            }
            gk_vobj_set_data(win, 0);
            break;
        case GK_E_CLOSE: gk_vobj_destroy(win); break;
        case GK_E_CONTROL:
            if (!d) break;
            if (ev->action == GK_CA_CHANGE && ev->ctlId >= 6 && ev->ctlId <= 14) {
                std::string text = fieldText(win, ev->ctlId);
                bool ok = text.size() <= 4;
                for (char& c : text) {
                    ok = ok && std::isxdigit(static_cast<unsigned char>(c));
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
                char* last = d->last[ev->ctlId - 6];
                if (!ok) {
                    gk_beep();
                    gk_vobj_set_title(ev->ctl, last);
                    break;
                }
                if (text != last) {
                    std::snprintf(last, 8, "%s", text.c_str());
                    if (fieldText(win, ev->ctlId) != text) gk_vobj_set_title(ev->ctl, text.c_str());
                }
                if (text.size() == 4)
                    gk_set_focus(gk_win_get_ctl(win, ev->ctlId < 14 ? ev->ctlId + 1 : 1));
            } else if (ev->action == GK_CA_CLICK) {
                if (ev->ctlId == 1) manualOk(win, d);
                else if (ev->ctlId == 2) gk_vobj_destroy(win);
            }
            break;
        default: break;
    }
    return 0;
}

// ---- dialog 115: Session Key Information ------------------------------------------

long dlg_key_info(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            char text[16];
            std::snprintf(text, sizeof text, "%ld", gk_vobj_get_data(win));
            GkWin count = gk_win_get_ctl(win, 2);
            gk_vobj_set_title(count, text);
            gk_ctl_set_color(count, 0x0000C0);
            gk_vobj_set_data(win, gk_timer_create(win, slo_timer_ms(4)));
            break;
        }
        case GK_E_TIMER: gk_vobj_destroy(win); break;
        case GK_E_CLOSE: gk_vobj_destroy(win); break;
        case GK_E_DESTROY:
            if (long timer = gk_vobj_get_data(win)) gk_timer_kill(timer);
            break;
        default: break;
    }
    return 0;
}
