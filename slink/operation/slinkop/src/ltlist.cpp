// The LT list window of slinkop: one line per LT, the line status, the menu
// state of the selected line, and the commands of menu bar 1000.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "helpbind/helpbind.h"
#include "profilib/defaults.h"
#include "definitions.h"
#include "slinkop.h"
#include "usetabls/lts.h"

GkWin slo_list_win = 0;
bool slo_status_open = false;
GkWin slo_display_win = 0;

namespace {

slo_refresh_s* refreshBlock = nullptr;
long timerId = 0;

enum : long { USER_INTERVAL = 1, USER_TIMER_RESTART = 2, USER_RELOAD_RING = 3 };

void commandFailed(int rc) {
    if (rc == 4 || rc == 8 || rc == 12) show_msg(MSG_ERROR, 4000);
}

void refreshAfter(GkWin win) {
    if (refresh_after_cmd(win) != 0) show_msg(MSG_ERROR, 4000);
}

void startTimer(GkWin win, int seconds) {
    if (timerId) gk_timer_kill(timerId);
    timerId = seconds > 0 ? gk_timer_create(win, slo_timer_ms(seconds)) : 0;
}

// The help topics of the window and its commands.
void bindHelp(GkWin win) {
    gk_help_set_assoc(win, 101, true);
    static const struct {
        long command, topic;
    } topics[] = {
        {1001, 101}, {1004, 101}, {1005, 101}, {1009, 101}, {1023, 101}, {1024, 101}, {1025, 101},
        {1002, 112}, {1003, 102}, {1006, 113}, {1007, 32350}, {1008, 1008}, {1010, 32360}, {1011, 1011},
        {1012, 1012}, {1015, 108}, {1016, 32370}, {1017, 32370}, {1018, 32370}, {1019, 111}, {1020, 111},
        {1022, 105}, {1034, 106}, {1013, 1013}, {1014, 1013},
    };
    for (const auto& t : topics) gk_help_set_menu_assoc(win, t.command, t.topic);
}

}  // namespace

// The dialogs and windows of the LT definitions and the LT status, built
// apart from this file: each case opens its dialog or window with the block
// and answers whether it could be opened.
bool open_definition_dialog(int resId, GkWin owner, int16_t kind, int16_t mode) {
    switch (resId) {
        case 102: return open_dialog(102, dlg_network_data, owner, kind, mode);
        case 104: return open_dialog(104, dlg_sls_params, owner, kind, mode);
        case 105: return open_dialog(105, dlg_delivery, owner, kind, mode);
        case 106: return open_dialog(106, dlg_select_state, owner, kind, mode);
        case 107: return open_dialog(107, dlg_not_before, owner, kind, mode);
        case 108: return open_dialog(108, dlg_behaviour, owner, kind, mode);
        case 110:
            // The LT list's own interval (the other windows open it with theirs).
            if (refreshBlock && gk_dlg_create_res(GK_MODAL, 110, dlg_refresh, reinterpret_cast<long>(refreshBlock)))
                return true;
            gk_dm_error("Can't open dialog");
            return false;
        default: gk_dm_error("Can't open dialog"); return false;
    }
}

bool open_document_window(int resId, GkWin owner) {
    GkHandler handler = resId == 112 ? msg_display_handler : resId == 113 ? lt_status_handler : nullptr;
    if (!handler || gk_win_create_res(resId, gk_task_win(), handler, owner) == 0) {
        gk_dm_error("Can't open window");
        return false;
    }
    return true;
}

namespace {

// ---- the commands ----------------------------------------------------------------

// Reads the LT's login sequence number and prepares its login record; false
// after the error box.
bool prepareLoginFromTable(slo_lt_s* lt) {
    lt_tab1_s row{};
    std::memcpy(row.lt_name, lt->name, 9);
    const long sql = get_lt_1(&row);
    term_lt();
    if (sql != 0) {
        show_msg(MSG_ERROR, 4003);
        return false;
    }
    prepare_login(lt, row.lt_seq_1);
    return true;
}

// The user log row of a command sent, then its failure box and the refresh.
void finishCommand(GkWin win, int rc, int action, const char* item, const std::string& text) {
    if (rc == 0) slo_userlog(action, item, text.c_str());
    commandFailed(rc);
    refreshAfter(win);
}

// The login key fetched and LOGIN sent: the command's code, or -1 after the
// error box.
int sendLogin(slo_lt_s* lt) {
    char reason[512] = "";
    if (get_session_key(lt, DLG_LOGIN, lt->login_source, reason) != 0) {
        show_msg(MSG_ERROR, 8909, reason);
        return -1;
    }
    return cmd_login();
}

void loginCommand(GkWin win) {
    gk_set_busy();
    slo_lt_s* lt = selected_lt(win);
    if (!lt) return;
    if (lt->technology == TECH_PAPER) {
        if (open_dialog(111, dlg_paper_table, win, DLG_LOGIN, DLG_MODE_COMMAND)) refreshAfter(win);
        return;
    }
    if (lt->show_login == 1) {
        open_definition_dialog(104, win, DLG_LOGIN, DLG_MODE_COMMAND);
        refreshAfter(win);
        return;
    }
    if (!prepareLoginFromTable(lt)) return;
    if (lt->login_source == KEY_MANUAL) {
        open_dialog(114, dlg_manual_key, win, DLG_LOGIN, DLG_MODE_COMMAND);
        return;
    }
    const int rc = sendLogin(lt);
    if (rc < 0) return;
    finishCommand(win, rc, 67, "ITEM_LOGIN", std::string("LT: ") + lt->name);
}

void logoutCommand(GkWin win) {
    gk_set_busy();
    slo_lt_s* lt = selected_lt(win);
    if (!lt) return;
    char text[64];
    if (line_ap_state(selected_line(win)) == "ap open") {
        const int rc = cmd_quit(lt->name, "");
        if (rc == 0) {
            std::snprintf(text, sizeof text, "LT: %s   AP:%s", lt->name, "FIN");
            slo_userlog(73, "ITEM_LOGOUT", text);
        }
        slo_sleep_seconds(2);
        if (rc != 0) {
            commandFailed(rc);
            refreshAfter(win);
            return;
        }
    } else if (lt->show_logout == 1) {
        open_definition_dialog(107, win, DLG_LOGOUT, DLG_MODE_COMMAND);
        refreshAfter(win);
        return;
    }
    finishCommand(win, cmd_logout(lt->name, ""), 66, "ITEM_LOGOUT", std::string("LT: ") + lt->name);
}

// SELECT prepared from the LT's ZOV row and its key put in: 0; else the
// command ends (the message shown).
int prepareSelect(slo_lt_s* lt, bool combined) {
    lt_tab1_s row{};
    std::memcpy(row.lt_name, lt->name, 9);
    const long sql = get_lt_1(&row);
    term_lt();
    if (sql != 0) {
        show_msg(MSG_ERROR, 4003);
        return 8;
    }
    prepare_select(lt, row.lt_seq_2);
    if (combined && lt->select_source == KEY_MANUAL) {
        show_msg(MSG_NOTE, 8905);
        show_msg(MSG_ERROR, 8909, "");
        return 8;
    }
    return 0;
}

void sendSelect(GkWin win, slo_lt_s* lt) {
    char reason[512] = "";
    if (get_session_key(lt, DLG_SELECT, lt->select_source, reason) != 0) {
        show_msg(MSG_ERROR, 8909, reason);
        return;
    }
    const int rc = cmd_select();
    finishCommand(win, rc, 74, "ITEM_SELECT", std::string("LT: ") + lt->name + "   AP: FIN");
}

void selectCommand(GkWin win) {
    gk_set_busy();
    slo_lt_s* lt = selected_lt(win);
    if (!lt) return;
    if (line_lt_state(selected_line(win)) == "logged out") {
        if (!prepareLoginFromTable(lt)) return;
        if (lt->login_source == KEY_MANUAL) {
            show_msg(MSG_NOTE, 8905);
            show_msg(MSG_ERROR, 8909, "");
            return;
        }
        const int rc = sendLogin(lt);
        if (rc < 0) return;
        if (rc != 0) {
            commandFailed(rc);
            return;
        }
        char text[64];
        std::snprintf(text, sizeof text, "LT: %s", lt->name);
        slo_userlog(67, "ITEM_SELECT", text);
        slo_sleep_seconds(2);
        gk_set_busy();
        if (prepareSelect(lt, true) != 0) return;
        sendSelect(win, lt);
        return;
    }
    if (lt->technology == TECH_PAPER) {
        if (open_dialog(111, dlg_paper_table, win, DLG_SELECT, DLG_MODE_COMMAND)) refreshAfter(win);
        return;
    }
    if (lt->show_select == 1) {
        open_definition_dialog(104, win, DLG_SELECT, DLG_MODE_COMMAND);
        refreshAfter(win);
        return;
    }
    if (prepareSelect(lt, false) != 0) return;
    if (lt->select_source == KEY_MANUAL) {
        open_dialog(114, dlg_manual_key, win, DLG_SELECT, DLG_MODE_COMMAND);
        return;
    }
    sendSelect(win, lt);
}

void quitCommand(GkWin win) {
    slo_lt_s* lt = selected_lt(win);
    if (!lt) return;
    if (lt->show_quit == 1) {
        open_definition_dialog(107, win, DLG_QUIT, DLG_MODE_COMMAND);
    } else {
        const int rc = cmd_quit(lt->name, "");
        if (rc == 0) {
            char text[64];
            std::snprintf(text, sizeof text, "LT: %s   AP: %s", lt->name, "FIN");
            slo_userlog(73, "ITEM_QUIT", text);
        }
        commandFailed(rc);
    }
    refreshAfter(win);
}

void abortCommand(GkWin win, const char* ap) {
    slo_lt_s* lt = selected_lt(win);
    if (!lt) return;
    const bool whole = std::strcmp(ap, "GPA") == 0;
    if (!ask_msg(whole ? 8906 : 8907, lt->name)) return;
    const int rc = cmd_abort(lt->name, ap);
    if (rc == 0) {
        char text[64];
        if (whole) std::snprintf(text, sizeof text, "LT: %s", lt->name);
        else std::snprintf(text, sizeof text, "LT: %s   AP:%s", lt->name, ap);
        slo_userlog(70, whole ? "ITEM_ABORT_LT" : "ITEM_ABORT_AP", text);
    }
    commandFailed(rc);
    refreshAfter(win);
}

void startCommand(GkWin win) {
    const int running = gpa_running();
    if (running == 8) {
        show_msg(MSG_ERROR, 4000);
        return;
    }
    if (running == 1) {
        show_msg(MSG_NOTE, 8921);
        return;
    }
    gk_set_busy();
    // The ended message process's table and pipes are let go: the new one
    // makes its own.
    slo_forget_ltt();
    renew_gpa_pipes();
    const int rc = start_slink(1);
    if (rc == 4 || rc == 8) {
        show_msg(MSG_ERROR, rc == 4 ? 8910 : 8911);
        return;
    }
    if (wait_gpa_answer(1) != 0) {
        show_msg(MSG_ERROR, 8910);
        return;
    }
    for (long id : {1009L, 1023L, 1005L, 1004L}) gk_menu_set_enabled(win, id, true);
    gk_menu_set_enabled(win, 1027, false);
    gk_menu_update(win);
    slo_ended = false;
    slo_forget_ltt();
    if (slo_intervals[0] < 1) {
        slo_intervals[0] = 0;
        refreshBlock->interval = refreshBlock->new_interval = 0;
    } else {
        refreshBlock->interval = refreshBlock->new_interval = slo_intervals[0];
        GkEvent ev;
        ev.type = GK_E_USER;
        ev.userId = USER_TIMER_RESTART;
        gk_post_event_from_thread(win, &ev);
    }
    if (slo_display_win) {
        GkEvent ev;
        ev.type = GK_E_USER;
        ev.userId = USER_RELOAD_RING;
        gk_post_event_from_thread(slo_display_win, &ev);
    }
}

void technologyCommand(GkWin win, int16_t technology) {
    slo_lt_s* lt = selected_lt(win);
    if (!lt) return;
    lt->technology = technology;
    if (technology == TECH_PAPER) lt->show_login = lt->show_select = 1;
    set_technology_marks(win, lt);
    if (set_menu_state(win) != 0) gk_dm_error("Unable to update LT data");
}

void menuCommand(GkWin win, long command) {
    switch (command) {
        case 1002: open_document_window(112, win); break;
        case 1003: open_definition_dialog(102, win, 0, 0); break;
        case 1004:
            if (!ask_msg(8902)) break;
            gk_set_busy();
            if (int rc = cmd_abort("CBT", ""); rc == 0) {
                slo_userlog(70, "ITEM_ABORT_CBT", "Aborting CBT");
                refreshAfter(win);
            } else {
                commandFailed(rc);
            }
            break;
        case 1005:
            if (ask_msg(8903)) commandFailed(cmd_terminate());
            break;
        case 1006: open_document_window(113, win); break;
        case 1007: loginCommand(win); break;
        case 1008: logoutCommand(win); break;
        case 1010: selectCommand(win); break;
        case 1011: quitCommand(win); break;
        case 1013: abortCommand(win, "GPA"); break;
        case 1014: abortCommand(win, "FIN"); break;
        case 1015: open_definition_dialog(108, win, 0, DLG_MODE_SETTINGS); break;
        case 1017: technologyCommand(win, TECH_ICC); break;
        case 1018: technologyCommand(win, TECH_PAPER); break;
        case 1019: open_definition_dialog(104, win, DLG_LOGIN, DLG_MODE_SETTINGS); break;
        case 1020: open_definition_dialog(104, win, DLG_SELECT, DLG_MODE_SETTINGS); break;
        case 1022: open_definition_dialog(105, win, DLG_SETTINGS, DLG_MODE_SETTINGS); break;
        case 1034: open_definition_dialog(106, win, DLG_SETTINGS, DLG_MODE_SETTINGS); break;
        case 1024: open_definition_dialog(110, win, 0, 0); break;
        case 1025:
            if (refresh_lt_list(win) == 8) show_msg(MSG_ERROR, 4000);
            break;
        case 1027: startCommand(win); break;
        default: break;
    }
}

void userEvent(GkWin win, long id) {
    if (id == USER_INTERVAL) {
        if (refreshBlock->new_interval != refreshBlock->interval) {
            startTimer(win, refreshBlock->new_interval);
            refreshBlock->interval = refreshBlock->new_interval;
            slo_intervals[0] = refreshBlock->interval;
            if (refresh_lt_list(win) == 8) show_msg(MSG_ERROR, 4000);
        }
        if (slo_ended) {
            reset_lt_lines(gk_win_get_ctl(win, 1));
            set_menu_state(win);
            startTimer(win, 0);
        }
    } else if (id == USER_TIMER_RESTART) {
        startTimer(win, refreshBlock->new_interval);
    }
}

}  // namespace

std::string selected_line(GkWin win) {
    GkWin list = gk_win_get_ctl(win, 1);
    const int at = gk_list_get_first_sel(list);
    if (at < 0) return "";
    char line[128] = "";
    gk_list_get_elt(list, at, line, sizeof line);
    return line;
}

slo_lt_s* selected_lt(GkWin win) {
    const std::string line = selected_line(win);
    slo_lt_s* lt = line.empty() ? nullptr : find_lt_entry(line.substr(0, 9).c_str());
    if (!lt) show_msg(MSG_ERROR, 4000);
    return lt;
}

void set_technology_marks(GkWin win, const slo_lt_s* lt) {
    const bool icc = lt->technology == TECH_ICC;
    gk_menu_set_checked(win, 1017, icc);
    gk_menu_set_checked(win, 1018, !icc);
    gk_menu_set_enabled(win, 1019, icc);
    gk_menu_set_enabled(win, 1020, icc);
}

int set_menu_state(GkWin win) {
    if (slo_ended) {
        for (long id : {1009L, 1023L, 1005L, 1004L}) gk_menu_set_enabled(win, id, false);
        gk_menu_set_enabled(win, 1027, true);
        gk_menu_update(win);
        return 0;
    }
    for (long id : {1023L, 1005L, 1004L}) gk_menu_set_enabled(win, id, true);
    gk_menu_set_enabled(win, 1027, false);
    const std::string line = selected_line(win);
    if (line.empty()) {
        gk_menu_set_enabled(win, 1009, false);
        gk_menu_update(win);
        return 0;
    }
    gk_menu_set_enabled(win, 1009, true);
    slo_lt_s* lt = find_lt_entry(line.substr(0, 9).c_str());
    if (!lt) return 8;
    set_technology_marks(win, lt);
    const MenuState m = menu_state_for(line_lt_state(line), line_ap_state(line));
    gk_menu_set_enabled(win, 1013, m.abortLt);
    gk_menu_set_enabled(win, 1014, m.abortAp);
    gk_menu_set_enabled(win, 1007, m.login);
    gk_menu_set_enabled(win, 1011, m.quit);
    gk_menu_set_enabled(win, 1008, m.logout);
    gk_menu_set_enabled(win, 1010, m.select);
    gk_menu_update(win);
    return 0;
}

bool open_dialog(int resId, GkHandler handler, GkWin owner, int16_t kind, int16_t mode) {
    auto* block = static_cast<slo_dlgparm_s*>(std::calloc(1, sizeof(slo_dlgparm_s)));
    if (!block) {
        show_msg(MSG_ERROR, 4002);
        return false;
    }
    block->owner = owner;
    block->kind = kind;
    block->mode = mode;
    if (gk_dlg_create_res(GK_MODAL, resId, handler, reinterpret_cast<long>(block)) == 0) {
        std::free(block);
        gk_dm_error("Can't open dialog");
        return false;
    }
    return true;
}

long lt_list_handler(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            slo_list_win = win;
            bindHelp(win);
            qrx_KVFX_Create("RERID Avod Operating - Help", "slinkop.hlp", win);
            char title[256];
            if (QRXWinTitle("RERID Avod Operating", title, sizeof title) == 0) gk_vobj_set_title(win, title);
            refreshBlock = static_cast<slo_refresh_s*>(std::calloc(1, sizeof(slo_refresh_s)));
            refreshBlock->win = win;
            refreshBlock->interval = refreshBlock->new_interval = slo_intervals[0];
            startTimer(win, slo_intervals[0]);
            const int rc = load_lt_list(win);
            if (rc == 4 || rc == 8 || rc == 12) {
                show_msg(MSG_ERROR, rc == 4 ? 4003 : rc == 8 ? 4002 : 4000);
                gk_vobj_destroy(win);
                break;
            }
            gk_set_focus(gk_win_get_ctl(win, 1));
            break;
        }
        case GK_E_DESTROY:
            qrx_KVFX_Destroy();
            startTimer(win, 0);
            std::free(refreshBlock);
            refreshBlock = nullptr;
            slo_list_win = 0;
            gk_app_destroy();
            break;
        case GK_E_UPDATE: gk_dw_clear(win, GK_COLOR_BACKGROUND); break;
        case GK_E_CLOSE:
            if (ask_msg(8904)) gk_app_destroy();
            break;
        case GK_E_CHAR:
            if (ev->key == GK_K_ENTER) {
                GkEvent dbl;
                dbl.type = GK_E_CONTROL;
                dbl.ctlId = 1;
                dbl.ctl = gk_win_get_ctl(win, 1);
                dbl.ctlType = GK_CTL_LISTBOX;
                dbl.action = GK_CA_DBLCLICK;
                gk_dispatch_event(win, &dbl);
            }
            break;
        case GK_E_CONTROL:
            if (ev->ctlId != 1 || slo_ended) break;
            if (ev->action == GK_CA_DBLCLICK) {
                if (!slo_status_open) {
                    GkEvent cmd;
                    cmd.type = GK_E_COMMAND;
                    cmd.command = 1006;
                    gk_dispatch_event(win, &cmd);
                }
            } else if (ev->action == GK_CA_SELECT) {
                const std::string line = selected_line(win);
                slo_lt_s* lt = line.empty() ? nullptr : find_lt_entry(line.substr(0, 9).c_str());
                if (!lt) {
                    gk_dm_error("Unable to read LT data");
                    break;
                }
                set_technology_marks(win, lt);
                if (set_menu_state(win) != 0) gk_dm_error("Unable to update LT data");
            }
            break;
        case GK_E_COMMAND: menuCommand(win, ev->command); break;
        case GK_E_TIMER:
            if (slo_ended) {
                startTimer(win, 0);
                refreshBlock->interval = 0;
                break;
            }
            if (refresh_lt_list(win) == 8) show_msg(MSG_ERROR, 4000);
            break;
        case GK_E_USER: userEvent(win, ev->userId); break;
        default: break;
    }
    return 0;
}

// The commands of windows 112 and 113 that they pass on arrive here.
long slo_menu_command(GkWin win, long command) {
    menuCommand(slo_list_win ? slo_list_win : win, command);
    return 0;
}
