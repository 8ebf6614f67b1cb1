// A small program on the GUI kit for the kit's own tests: one window with a
// menu and controls, nested modal dialogs, a dialog from a definition table,
// boxes, a file dialog, a timer, synchronous user events and an event sent
// from another thread. It reports what it sees as "demo:" transcript lines.
// Argument "--end-at-create" ends the application inside the task window's
// creation.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "guikit/guikit.h"

namespace {

GkWin mainWin = 0;
int ticks = 0;
long timer = 0;
// Assigning to or destroying a std::thread that is still joinable ends the process, so command
// 1014 joins before it starts a new thread and the main window's destroy event joins the last one.
std::thread worker;
bool endAtCreate = false;

// Returns the caller's own buffer, so the call can sit directly inside a transcript or atoi
// argument. Clearing the first byte beforehand gives an empty string if the title call writes
// nothing.
char* text(GkWin win, int id, char* buf, int n) {
    buf[0] = '\0';
    gk_vobj_get_title(gk_win_get_ctl(win, id), buf, n);
    return buf;
}

// Runs as a modal dialog on top of dialog 102. Control 1 ends the whole application from inside
// both nested dialogs, while control 2 and a close event destroy this dialog alone.
long dialog103(GkWin win, GkEvent* ev) {
    if (ev->type == GK_E_CONTROL && ev->ctlId == 1) gk_app_destroy();
    if (ev->type == GK_E_CONTROL && ev->ctlId == 2) gk_vobj_destroy(win);
    if (ev->type == GK_E_CLOSE) gk_vobj_destroy(win);
    return 0;
}

long dialog102(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            gk_vobj_set_title(gk_win_get_ctl(win, 3), "level one");
            gk_date_set(gk_win_get_ctl(win, 6), 1, 2, 2003);
            break;
        case GK_E_CONTROL:
            if (ev->ctlId == 6) {
                char shown[16] = "";
                int day = 0, month = 0, year = 0;
                // The parts must be read before the transcript call, which takes them by value.
                // The line then shows the control's title next to its numeric date, so the two can
                // be compared.
                gk_date_get(ev->ctl, &day, &month, &year);
                gk_transcript("demo: date 6 = %s (%d %d %d)", gk_vobj_get_title(ev->ctl, shown, sizeof shown), day,
                              month, year);
            }
            if (ev->ctlId == 1) gk_vobj_destroy(win);
            if (ev->ctlId == 2) {
                gk_dlg_create_res(GK_MODAL, 103, dialog103, 0);
                // Logged once the modal create call comes back, which places the end of dialog 103
                // in the transcript relative to the events before it.
                gk_transcript("demo: dialog 103 returned");
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(win); break;
        default: break;
    }
    return 0;
}

long defDialog(GkWin win, GkEvent* ev) {
    // The number is 1 if control 1 can be found and 0 if not.
    if (ev->type == GK_E_CREATE) gk_transcript("demo: definition dialog with %d controls", gk_win_get_ctl(win, 1) != 0 ? 1 : 0);
    if ((ev->type == GK_E_CONTROL && ev->ctlId == 1) || ev->type == GK_E_CLOSE) gk_vobj_destroy(win);
    return 0;
}

// Set by the create event of drawnHandler and used by lineHeight for both painting and mouse
// events, so it has to stay valid until the destroy event releases it.
long font = 0;

// Painting and hit testing both take the line height from here, so a click maps to the line drawn
// under it. A change to the spacing belongs in this function, not in one of its callers.
int lineHeight() {
    int ascent = 0, descent = 0, leading = 0;
    gk_font_metrics(font, &ascent, &descent, &leading);
    return ascent + descent + leading;
}

// Draws three lines of text, the second framed; reports clicks by line.
long drawnHandler(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: font = gk_font_create("01\\courier\\0\\10\\"); break;
        case GK_E_UPDATE: {
            gk_dw_clear(win, GK_COLOR_BACKGROUND);
            int h = lineHeight();
            for (int i = 0; i < 3; ++i) {
                char text[32];
                snprintf(text, sizeof text, "drawn line %d", i);
                // Line i fills the band from h * i to h * (i + 1), and its text is placed 2 above
                // the bottom of that band. With h = 16 the three y values are 14, 30 and 46.
                gk_dw_text(win, 4, h * i + h - 2, text, font, 0x000080);
            }
            GkRect frame{2, h, 4 + gk_font_text_width(font, "drawn line 1") + 2, 2 * h};
            gk_dw_frame3d(win, &frame, 0xffffff, 0x404040);
            // Logs only whether the height is positive, so the transcript does not depend on the
            // metrics of the font in use.
            gk_transcript("demo: drawn %d lines of height %d", 3, h > 0 ? 1 : 0);
            break;
        }
        case GK_E_MOUSE_DOWN: gk_transcript("demo: mouse on line %d", ev->y / lineHeight()); break;
        case GK_E_MOUSE_DBL: gk_transcript("demo: double click on line %d", ev->y / lineHeight()); break;
        case GK_E_CHAR: gk_transcript("demo: drawn window key %d", ev->key); break;
        case GK_E_DESTROY: gk_font_destroy(font); break;
        default: break;
    }
    return 0;
}

// Two modeless dialogs, the second opened over the first.
GkWin modeless[2] = {0, 0};
// Ignores every event, closing included, so unlike dialog103 it never destroys its dialog,
// although both serve resource 103. Command 1018 destroys the first one explicitly.
long modelessHandler(GkWin, GkEvent*) { return 0; }

long mainHandler(GkWin win, GkEvent* ev) {
    char buf[256];
    switch (ev->type) {
        case GK_E_CREATE: {
            GkWin list = gk_win_get_ctl(win, 4);
            xvt_list_add(list, -1, "alpha");
            // This temporary string list belongs to this block: it is filled, handed to the list
            // control and then destroyed here.
            GkSList* more = xvt_slist_create();
            xvt_slist_add_at_elt(more, nullptr, "beta", 0);
            xvt_slist_add_at_elt(more, nullptr, "gamma", 0);
            xvt_list_add(list, -1, more);
            xvt_slist_destroy(more);
            gk_help_set_assoc(win, 500, true);
            gk_sbar_set_range(gk_win_get_ctl(win, 7), 0, 10);
            // Position 5 is the middle of the range 0 to 10, which leaves room to step either way.
            // The control 7 branch below puts it back to 5 after each step.
            gk_sbar_set_pos(gk_win_get_ctl(win, 7), 5);
            xvt_list_add(gk_win_get_ctl(win, 9), -1, "one");
            xvt_list_add(gk_win_get_ctl(win, 9), -1, "two");
            // Neither entry equals the whole string "twox", so the logged result shows what the
            // final argument 2 does to the comparison.
            gk_transcript("demo: selected by text %d", gk_list_set_sel_text(gk_win_get_ctl(win, 9), "twox", 2));
            gk_res_get_str(1, buf, sizeof buf);
            gk_transcript("demo: string 1 = %s", buf);
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == 3 && ev->action == GK_CA_CHANGE) gk_transcript("demo: edit 3 = %s", text(win, 3, buf, sizeof buf));
            if (ev->ctlId == 5) {
                gk_dlg_create_res(GK_MODAL, 102, dialog102, 0);
                gk_transcript("demo: dialog 102 returned");
            }
            if (ev->ctlId == 6) {
                // The handler flips the check mark itself by writing back the opposite of the
                // current state.
                gk_ctl_set_checked(ev->ctl, !gk_ctl_is_checked(ev->ctl));
                gk_beep();
            }
            if (ev->ctlId == 7 && (ev->action == GK_CA_LINE_UP || ev->action == GK_CA_LINE_DOWN)) {
                // Scroll bar 7 acts as a pair of up and down buttons for the number in control 8:
                // "7" becomes "8" on line up and "6" on line down. atoi reads empty or non-numeric
                // text as 0. The value is computed before buf is reused for the new title.
                int v = atoi(text(win, 8, buf, sizeof buf)) + (ev->action == GK_CA_LINE_UP ? 1 : -1);
                snprintf(buf, sizeof buf, "%d", v);
                gk_vobj_set_title(gk_win_get_ctl(win, 8), buf);
                gk_sbar_set_pos(ev->ctl, 5);
            }
            // Menu item 1003 is enabled only while the list has a selection, and is updated on
            // each select event.
            if (ev->ctlId == 4 && ev->action == GK_CA_SELECT) gk_menu_set_enabled(win, 1003, gk_list_get_sel_count(ev->ctl) > 0);
            if (ev->ctlId == 4 && ev->action == GK_CA_DBLCLICK) {
                char line[64];
                // The element goes through its own array because snprintf must not read from the
                // buffer it is writing to.
                snprintf(buf, sizeof buf, "line %d: %s", ev->position, gk_list_get_elt(ev->ctl, ev->position, line, sizeof line));
                gk_dm_note(buf);
            }
            if (ev->ctlId == 9 && ev->action == GK_CA_SELECT)
                gk_transcript("demo: drop-down %s", gk_list_get_sel_text(ev->ctl, buf, sizeof buf));
            break;
        case GK_E_COMMAND:
            switch (ev->command) {
                case 1002: {
                    int a = gk_dm_ask("Yes", "No", "Maybe", "Proceed?");
                    snprintf(buf, sizeof buf, "answer %d", a);
                    gk_dm_note(buf);
                    break;
                }
                // The message contains percent signs but no arguments follow it, so it appears as
                // written only if the call treats it as plain text.
                case 1003: gk_dm_error("100% literal %s text"); break;
                case 1004: {
                    char dir[100], name[60];
                    // dir and name start uninitialised and are read only after GK_FILE_OK. At full
                    // length they need 99 + 59 characters plus 7 of fixed text, which fits in buf.
                    if (gk_dm_file_open("Select file...", "/", dir, sizeof dir, name, sizeof name) == GK_FILE_OK)
                        snprintf(buf, sizeof buf, "file: %s %s", dir, name);
                    else
                        snprintf(buf, sizeof buf, "file: none");
                    gk_dm_note(buf);
                    break;
                }
                case 1005: gk_app_destroy(); break;
                case 1011: gk_menu_set_checked(win, 1011, !gk_menu_is_checked(win, 1011)); break;
                case 1012:
                    // Reset before the timer starts, so that each run counts its own three ticks.
                    ticks = 0;
                    timer = gk_timer_create(win, 50);
                    break;
                case 1013: {
                    GkEvent user;
                    user.type = GK_E_USER;
                    user.userId = 4711;
                    // With synchronous dispatch, mainHandler is entered again before this call
                    // returns. The transcript then reads 4711 begin, 4712, 4711 end, and only
                    // after that the dispatch result, 42 being what the handler returns.
                    long r = gk_dispatch_event(win, &user);
                    gk_transcript("demo: dispatch returned %ld", r);
                    break;
                }
                case 1014:
                    if (worker.joinable()) worker.join();
                    // win is captured by value because this handler returns while the thread may
                    // still be running. The thread first sends 4713 and logs the reply, for which
                    // the handler returns 7, then posts 4714 without reading any result.
                    worker = std::thread([win]() {
                        GkEvent user;
                        user.type = GK_E_USER;
                        user.userId = 4713;
                        long r = gk_send_event_from_thread(win, &user);
                        gk_transcript("demo: thread got %ld", r);
                        user.userId = 4714;
                        gk_post_event_from_thread(win, &user);
                    });
                    break;
                case 1016: gk_win_create_res(120, win, drawnHandler, 0); break;
                case 1017:
                    // The handles are kept in opening order, since command 1018 destroys the first
                    // and then reports whether the second still exists.
                    for (GkWin& d : modeless) d = gk_dlg_create_res(GK_MODELESS, 103, modelessHandler, 0);
                    break;
                case 1019:
                    // Replaces only the first handle and raises an error box straight after the
                    // dialog opens; modeless[1] keeps its earlier value.
                    modeless[0] = gk_dlg_create_res(GK_MODELESS, 103, modelessHandler, 0);
                    gk_dm_error("opened");
                    break;
                case 1018:
                    gk_vobj_destroy(modeless[0]);
                    gk_transcript("demo: the second modeless dialog %s", gk_vobj_exists(modeless[1]) ? "lives" : "is gone");
                    break;
                case 1015: {
                    // Entry 0 describes the dialog and entry 1 its button, whose id 1 is what
                    // defDialog looks for. Entry 2 is left unfilled. No count is passed on, so the
                    // end of the table has to be recognised from its contents; an added control
                    // needs a larger array.
                    GkCtlDef table[3];
                    table[0].kind = GK_DEF_DIALOG;
                    table[0].id = 150;
                    table[0].rect = GkRect{0, 0, 200, 80};
                    table[0].title = "From a table";
                    table[1].kind = GK_CTL_BUTTON;
                    table[1].id = 1;
                    table[1].rect = GkRect{10, 40, 90, 65};
                    table[1].title = "Done";
                    table[1].flags = GK_F_DEFAULT;
                    gk_dlg_create_def(GK_MODAL, table, defDialog, 0);
                    break;
                }
                default: break;
            }
            break;
        case GK_E_USER:
            if (ev->userId == 4711) {
                gk_transcript("demo: user 4711 begin");
                GkEvent inner;
                inner.type = GK_E_USER;
                inner.userId = 4712;
                gk_dispatch_event(win, &inner);
                gk_transcript("demo: user 4711 end");
                return 42;
            }
            if (ev->userId == 4712) gk_transcript("demo: user 4712");
            if (ev->userId == 4714) gk_transcript("demo: user 4714 posted");
            if (ev->userId == 4713) {
                gk_transcript("demo: user 4713 on the GUI thread");
                return 7;
            }
            break;
        case GK_E_TIMER:
            // The timer is killed before the box opens, so it does not keep ticking behind the
            // note. Testing for exactly 3 means that a further tick would not open a second box.
            if (++ticks == 3) {
                gk_timer_kill(timer);
                gk_dm_note("3 ticks");
            }
            break;
        case GK_E_CHAR: gk_transcript("demo: char %d", ev->key); break;
        case GK_E_CLOSE: gk_app_destroy(); break;
        case GK_E_DESTROY:
            if (worker.joinable()) worker.join();
            gk_transcript("demo: main window destroyed");
            break;
        default: break;
    }
    return 0;
}

// Returns 0 only for a help event, after logging its topic, and 1 for everything else.
long helpHook(GkWin, GkEvent* ev) {
    if (ev->type != GK_E_HELP) return 1;
    gk_transcript("demo: help topic %ld", ev->helpTopic);
    return 0;
}

long taskHandler(GkWin, GkEvent* ev) {
    if (ev->type == GK_E_CREATE) {
        // Installed before the main window is created, so the hook is already in place for that
        // window's events.
        gk_set_event_hook(helpHook);
        if (endAtCreate) {
            gk_app_destroy();
            // Returns before the main window is created, so mainWin stays 0 on this path.
            return 0;
        }
        mainWin = gk_win_create_res(101, gk_task_win(), mainHandler, 0);
        if (mainWin == 0) gk_dm_error("Can't open window");
    }
    if (ev->type == GK_E_QUIT) {
        gk_transcript("demo: quit asked %d", ev->query);
        gk_app_allow_quit();
    }
    if (ev->type == GK_E_DESTROY) gk_transcript("demo: task destroyed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before gk_app_create, because taskHandler reads it during the create event. Only
    // the first argument is examined, and argc is checked before argv[1] is touched.
    endAtCreate = argc > 1 && strcmp(argv[1], "--end-at-create") == 0;
    GkAppConfig config;
    config.baseName = "guikit_demo";
    config.appName = "Kit Demo";
    config.taskTitle = "Kit Demo";
    config.resources = gk_program_resources;
    return gk_app_create(argc, argv, &config, taskHandler, 0);
}
