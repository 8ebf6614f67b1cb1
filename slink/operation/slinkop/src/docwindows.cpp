// The two document windows of slinkop that watch the RERID Avod closely:
// Display Messages (112), the operator messages of the message ring with their
// times, and LT Status (113), the state of one LT and its FIN application with
// the message counts of their send queues. Both refresh on their own timer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "definitions.h"
#include "osfacet/kernelobj.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "usetabls/usetabls.h"

namespace {

enum : long { USER_INTERVAL = 1, USER_RELOAD_RING = 3 };

// ---- the message ring ------------------------------------------------------------------

QRXOSNamedSharedMemory* ringSegment = nullptr;

// The mapped ring, mapped again when a new message process made a new one;
// null when it cannot be mapped.
const gpa_msg_entry* mappedRing() {
    if (ringSegment && !ringSegment->replaced()) return static_cast<const gpa_msg_entry*>(ringSegment->getSharedMem());
    if (ringSegment) {
        ringSegment->close();
        delete ringSegment;
        ringSegment = nullptr;
    }
    char name[QRXD_RETURN_STRING_SIZE] = "";
    if (QRXDGetName("GPA_SEG_MSG", name, 0, "") != 0) return nullptr;
    auto* shm = new QRXOSNamedSharedMemory;
    void* at = shm->open(name);
    if (!at || shm->getSize() < GPA_SEG_MSG_SIZE) {
        delete shm;
        return nullptr;
    }
    ringSegment = shm;
    return static_cast<const gpa_msg_entry*>(at);
}

void unmapRing() {
    if (!ringSegment) return;
    ringSegment->close();
    delete ringSegment;
    ringSegment = nullptr;
}

struct MsgWindow {
    RingPosition pos;
    slo_refresh_s* refresh;
    long timer;
};

MsgWindow* msgData(GkWin win) { return reinterpret_cast<MsgWindow*>(gk_vobj_get_data(win)); }

RingList listOf(GkWin list) {
    return RingList{[list] { return gk_list_count(list); },
                    [list](const std::string& line) { xvt_list_add(list, -1, line.c_str()); },
                    [list] { gk_list_rem(list, 0); }};
}

// Selects and deselects the last line, which scrolls it into view.
void showLastLine(GkWin list) {
    const int n = gk_list_count(list);
    if (n == 0) return;
    gk_list_set_sel(list, n - 1, true);
    gk_list_set_sel(list, n - 1, false);
}

void restartTimer(GkWin win, long* timer, int seconds) {
    if (*timer) gk_timer_kill(*timer);
    *timer = seconds > 0 ? gk_timer_create(win, slo_timer_ms(seconds)) : 0;
}

slo_refresh_s* newRefresh(GkWin win, int16_t interval) {
    auto* r = static_cast<slo_refresh_s*>(std::calloc(1, sizeof(slo_refresh_s)));
    if (!r) return nullptr;
    r->win = win;
    r->interval = r->new_interval = interval;
    return r;
}

void openRefreshDialog(slo_refresh_s* block) {
    if (block && gk_dlg_create_res(GK_MODAL, 110, dlg_refresh, reinterpret_cast<long>(block)) == 0)
        gk_dm_error("Can't open dialog");
}

}  // namespace

int load_msg_ring(GkWin win) {
    MsgWindow* m = msgData(win);
    GkWin list = gk_win_get_ctl(win, 1);
    xvt_list_clear(list);
    const gpa_msg_entry* slots = mappedRing();
    if (!slots) {
        trace_msg(6, 1, "load_msg_ring", 8, 0, "MSG memory");
        return 8;
    }
    gk_list_suspend(list);
    ring_fill(slots, &m->pos, listOf(list));
    gk_list_resume(list);
    showLastLine(list);
    return 0;
}

int update_msg_ring(GkWin win) {
    MsgWindow* m = msgData(win);
    const gpa_msg_entry* slots = m->pos.loaded ? mappedRing() : nullptr;
    if (!slots) return 8;
    GkWin list = gk_win_get_ctl(win, 1);
    const int before = gk_list_count(list);
    const RingPosition was = m->pos;
    ring_append(slots, &m->pos, listOf(list));
    if (m->pos.next != was.next || gk_list_count(list) != before) showLastLine(list);
    return 0;
}

long msg_display_handler(GkWin win, GkEvent* ev) {
    MsgWindow* m = msgData(win);
    switch (ev->type) {
        case GK_E_CREATE: {
            const GkWin owner = static_cast<GkWin>(gk_vobj_get_data(win));
            m = new MsgWindow{};
            gk_vobj_set_data(win, reinterpret_cast<long>(m));
            slo_display_win = win;
            if (owner) {
                gk_menu_set_enabled(owner, 1002, false);
                gk_menu_update(owner);
            }
            gk_help_set_assoc(win, 112, true);
            m->refresh = newRefresh(win, slo_intervals[1]);
            restartTimer(win, &m->timer, slo_intervals[1]);
            if (load_msg_ring(win) == 8) show_msg(MSG_ERROR, 4000);
            break;
        }
        case GK_E_SIZE: {
            GkRect r;
            r.left = 24;
            r.top = 26;
            r.right = std::max(ev->width - 24, 176);
            r.bottom = std::max(ev->height - 26, 74);
            gk_vobj_move(gk_win_get_ctl(win, 1), &r);
            break;
        }
        case GK_E_UPDATE: gk_dw_clear(win, GK_COLOR_BACKGROUND); break;
        case GK_E_CLOSE: gk_vobj_destroy(win); break;
        case GK_E_DESTROY:
            slo_display_win = 0;
            if (slo_list_win) {
                gk_menu_set_enabled(slo_list_win, 1002, true);
                gk_menu_update(slo_list_win);
            }
            if (m) {
                if (m->timer) gk_timer_kill(m->timer);
                std::free(m->refresh);
                delete m;
            }
            gk_vobj_set_data(win, 0);
            unmapRing();
            break;
        case GK_E_COMMAND:
            // The kit puts F5 on "Refresh now" (1029); the LT list's F5 is 1025.
            if (ev->command == 1028) openRefreshDialog(m ? m->refresh : nullptr);
            else if (ev->command == 1025 || ev->command == 1029) {
                if (update_msg_ring(win) == 8) show_msg(MSG_ERROR, 4000);
            } else {
                slo_menu_command(win, ev->command);
            }
            break;
        case GK_E_TIMER:
            if (update_msg_ring(win) == 8) show_msg(MSG_ERROR, 4000);
            break;
        case GK_E_USER:
            if (!m) break;
            if (ev->userId == USER_INTERVAL) {
                if (m->refresh->new_interval != m->refresh->interval) {
                    restartTimer(win, &m->timer, m->refresh->new_interval);
                    m->refresh->interval = m->refresh->new_interval;
                    slo_intervals[1] = m->refresh->interval;
                    if (update_msg_ring(win) == 8) show_msg(MSG_ERROR, 4000);
                }
            } else if (ev->userId == USER_RELOAD_RING) {
                if (load_msg_ring(win) == 8) show_msg(MSG_ERROR, 4000);
            }
            break;
        default: break;
    }
    return 0;
}

// ---- the message database ----------------------------------------------------------------

long SQL_start_using_msg_db() {
    int32_t code = rdx::connect("QRXQMSGC");
    if (code == RDX_SQL_RESTART_NEEDED) code = rdx::restartDatabase("QRXQMSGC");
    return code;
}

long stop_using_db() { return rdx::connectReset(); }

long SQL_get_msg_count(const char* queue, long* count) {
    *count = -1;
    // The queue name is bound, never put into the statement's text.
    rdx::Statement query("SELECT COUNT(*) FROM QRXQTAB1 WHERE MSGQUEUE = ?");
    query.bindVarchar(1, std::string_view(queue, strnlen(queue, 8)));
    int32_t code = query.selectRow();
    int32_t n = 0;
    if (code == 0) code = query.column(1, &n);
    const int32_t committed = rdx::commitWork();
    if (code == 0) code = committed;
    if (code == 0) *count = n;
    return code;
}

int get_queue_count(const char* queue, long* count) {
    const long code = SQL_get_msg_count(queue, count);
    if (code != 0) {
        char insert[96];
        std::snprintf(insert, sizeof insert, "%ld from function SQL_get_msg_count, queue-name: %.8s", code, queue);
        trace_msg(4005, 1, "get_queue_count", static_cast<int>(code), 0, insert);
    }
    return static_cast<int>(code);
}

// ---- the LT status -----------------------------------------------------------------------

namespace {

void traceCode(const char* function, long code, const char* from) {
    char insert[96];
    std::snprintf(insert, sizeof insert, "%ld from function %s", code, from);
    trace_msg(4005, 1, function, static_cast<int>(code), 0, insert);
}

// The ZOV tables' connection is put back whatever the counts did, so that
// the LT list and the login and select dialogs go on reading the ZOV tables.
class MessageDbScope {
public:
    // 0 with the message database connected, else 12 (traced).
    int open() {
        if (const long code = term_use_sql(); code != 0) {
            traceCode("fill_lt_status", code, "term_use_sql");
            return 12;
        }
        switchedAway_ = true;
        if (const long code = SQL_start_using_msg_db(); code != 0) {
            traceCode("fill_lt_status", code, "SQL_start_using_msg_db");
            return 12;
        }
        msgDb_ = true;
        return 0;
    }
    // 0, or 12 when switching back failed (traced).
    int close() {
        int rc = 0;
        if (msgDb_) {
            msgDb_ = false;
            if (const long code = stop_using_db(); code != 0) {
                traceCode("fill_lt_status", code, "stop_using_db");
                rc = 12;
            }
        }
        if (switchedAway_) {
            switchedAway_ = false;
            if (const long code = init_use_sql(); code != 0) {
                traceCode("fill_lt_status", code, "init_use_sql");
                rc = 12;
            }
        }
        return rc;
    }
    ~MessageDbScope() { close(); }

private:
    bool switchedAway_ = false, msgDb_ = false;
};

void setText(GkWin win, int id, const std::string& text) { gk_vobj_set_title(gk_win_get_ctl(win, id), text.c_str()); }

void showEntry(GkWin win, const lttentry_s* e, int kind, int first) {
    setText(win, first, status_text(e, kind));
    setText(win, first + 1, association_text(e));
    setText(win, first + 2, std::to_string(e->isno));
    setText(win, first + 3, std::to_string(e->osno));
    setText(win, first + 4, next_expected(e->last_isn));
    setText(win, first + 5, next_expected(e->last_osn));
    setText(win, first + 6, std::string(e->session_no, strnlen(e->session_no, 4)));
    setText(win, first + 7, std::to_string(e->window));
    setText(win, first + 8, std::to_string(e->window));
}

// The names and counts of an entry's four send queues: 0, or 12 after a
// failed count.
int showQueues(GkWin win, const lttentry_s* e, int names, int counts) {
    for (int i = 0; i < 4; ++i) {
        const std::string name = queue_name(e->snd_queue[i]);
        setText(win, names + i, name);
        if (name.empty()) continue;
        long count = -1;
        if (get_queue_count(name.c_str(), &count) != 0) return 12;
        setText(win, counts + i, count_text(count));
    }
    return 0;
}

struct StatusWindow {
    char lt[10];
    slo_refresh_s* refresh;
    long timer;
};

StatusWindow* statusData(GkWin win) { return reinterpret_cast<StatusWindow*>(gk_vobj_get_data(win)); }

void statusFailed(GkWin win) {
    show_msg(MSG_ERROR, 4000);
    gk_vobj_destroy(win);
}

}  // namespace

int fill_lt_status(GkWin win, const char* lt) {
    const lttentry_s* e = find_ltt_entry(lt);
    if (!e) {
        char text[80];
        std::snprintf(text, sizeof text, "Unable to find LT %9.9s in the LT shared memory", lt);
        trace_text(1, "fill_lt_status", text);
        return 4;
    }
    const lttentry_s* ap = e + 1;
    showEntry(win, e, 0, 22);
    showEntry(win, ap, 1, 33);
    for (int id = 49; id <= 52; ++id) setText(win, id, "");
    for (int id = 57; id <= 60; ++id) setText(win, id, "");
    MessageDbScope db;
    if (db.open() != 0) return 12;
    if (showQueues(win, e, 45, 49) != 0 || showQueues(win, ap, 53, 57) != 0) return 12;
    return db.close();
}

long lt_status_handler(GkWin win, GkEvent* ev) {
    StatusWindow* s = statusData(win);
    switch (ev->type) {
        case GK_E_CREATE: {
            const GkWin owner = static_cast<GkWin>(gk_vobj_get_data(win));
            s = new StatusWindow{};
            gk_vobj_set_data(win, reinterpret_cast<long>(s));
            slo_status_open = true;
            std::snprintf(s->lt, sizeof s->lt, "%.9s", selected_line(owner ? owner : slo_list_win).c_str());
            std::string name = s->lt;
            name.erase(name.find_last_not_of(' ') + 1);
            gk_vobj_set_title(win, ("Logical Terminal Status " + name).c_str());
            if (owner) {
                gk_menu_set_enabled(owner, 1006, false);
                gk_menu_update(owner);
            }
            gk_help_set_assoc(win, 113, true);
            if (fill_lt_status(win, s->lt) != 0) {
                statusFailed(win);
                break;
            }
            s->refresh = newRefresh(win, slo_intervals[2]);
            restartTimer(win, &s->timer, slo_intervals[2]);
            break;
        }
        case GK_E_DESTROY:
            if (slo_list_win) {
                gk_menu_set_enabled(slo_list_win, 1006, true);
                gk_menu_update(slo_list_win);
            }
            if (s) {
                if (s->timer) gk_timer_kill(s->timer);
                std::free(s->refresh);
                delete s;
            }
            gk_vobj_set_data(win, 0);
            slo_status_open = false;
            break;
        case GK_E_UPDATE: gk_dw_clear(win, GK_COLOR_BACKGROUND); break;
        case GK_E_CLOSE: gk_vobj_destroy(win); break;
        case GK_E_COMMAND:
            if (ev->command == 1031) openRefreshDialog(s ? s->refresh : nullptr);
            else if (ev->command == 1032 || ev->command == 1025) {
                if (s && fill_lt_status(win, s->lt) != 0) show_msg(MSG_ERROR, 4000);
            } else {
                slo_menu_command(win, ev->command);
            }
            break;
        case GK_E_TIMER:
            if (!s) break;
            restartTimer(win, &s->timer, 0);
            if (fill_lt_status(win, s->lt) != 0) {
                statusFailed(win);
                break;
            }
            restartTimer(win, &s->timer, s->refresh->interval);
            break;
        case GK_E_USER:
            if (!s || !s->refresh || ev->userId != USER_INTERVAL) break;
            if (s->refresh->new_interval != s->refresh->interval) {
                restartTimer(win, &s->timer, s->refresh->new_interval);
                s->refresh->interval = s->refresh->new_interval;
                slo_intervals[2] = s->refresh->interval;
                if (fill_lt_status(win, s->lt) != 0) statusFailed(win);
            }
            break;
        default: break;
    }
    return 0;
}
