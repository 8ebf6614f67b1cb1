// Test program of the GUI helpers: edit field 1 with mask "999", 7 with
// "GGGGGGUU", password fields 2 and 3 with "xxxxxxxx", list 4 whose Enter acts
// as a double click, Cancel 5 pressed by Escape. Writes "probe:" transcript lines.
#include <cstdio>
#include <initializer_list>

#include "guihelpr/guihelpr.h"
#include "guikit/guikit.h"

namespace {

// Exercises the GUI helpers from a window's event handler and records their results in the kit's
// transcript. main starts the kit with task, which opens the window on its own create event. From
// then on control changes run the mask and password checks, characters go to the two key helpers,
// and commands 2001 to 2005 each try one group of calls. Closing frees the check data while the
// controls can still be looked up, then ends the application.
long window(GkWin win, GkEvent* ev) {
    char text[100] = "";
    switch (ev->type) {
        case GK_E_CREATE: {
            // Local arrays are enough, because InitEntryField copies the mask and the text.
            char m999[] = "999", mG[] = "GGGGGGUU", mx[] = "xxxxxxxx", none[] = "";
            InitEntryField(gk_win_get_ctl(win, 1), m999, none);
            InitEntryField(gk_win_get_ctl(win, 7), mG, none);
            for (int id : {2, 3}) {
                InitEntryField(gk_win_get_ctl(win, id), mx, none);
                SetPasswordStyle(gk_win_get_ctl(win, id));
            }
            SetDefaultPushbuttonStyle(gk_win_get_ctl(win, 6));
            GkWin list = gk_win_get_ctl(win, 4);
            for (int i = 0; i < 30; ++i) {
                snprintf(text, sizeof text, "line %d", i);
                xvt_list_add(list, -1, text);
            }
            break;
        }
        case GK_E_CONTROL:
            if (ev->action == GK_CA_CHANGE && (ev->ctlId == 1 || ev->ctlId == 7)) {
                // The check never reports -9, so the transcript shows whether position was
                // written. In field 1, "12a" gives rc=8, position=3 and text=12, while "1234"
                // gives rc=-1, position=-9 and text=123.
                long position = -9;
                long rc = EntryFieldCheckProc(ev->ctl, &position);
                // Read after the check, so the corrected text is logged.
                gk_vobj_get_title(ev->ctl, text, sizeof text);
                gk_transcript("probe: check %d rc=%ld position=%ld text=%s caret=%ld", ev->ctlId, rc, position, text,
                              GetCursorPosition(ev->ctl));
            }
            if (ev->action == GK_CA_CHANGE && (ev->ctlId == 2 || ev->ctlId == 3)) {
                int rc = PSWFieldCheckProc(ev->ctl);
                gk_transcript("probe: password %d rc=%d stored=%s", ev->ctlId, rc, PSWGetEntry(ev->ctl));
            }
            if (ev->ctlId == 4 && ev->action == GK_CA_DBLCLICK) gk_transcript("probe: open line %d", ev->position);
            if (ev->ctlId == 5) gk_transcript("probe: cancel pressed");
            break;
        case GK_E_CHAR:
            // Both helpers get each character, but one reacts only to Enter and the other only to
            // Escape, so their order does not matter. The events they dispatch are aimed at this
            // window, as a double click on 4 or a click on 5.
            qrx_lbox_ret(win, ev, 4);
            qrx_escape(win, ev, 5);
            break;
        case GK_E_COMMAND:
            // Two empty fields compare as equal and log 1.
            if (ev->command == 2001)
                gk_transcript("probe: passwords equal %d",
                              CheckPSWEntryfields(PSWGetEntry(gk_win_get_ctl(win, 2)), PSWGetEntry(gk_win_get_ctl(win, 3))));
            if (ev->command == 2002) {
                // The last format pads 7 to 250 digits, which makes 303 characters in all, so the
                // cut at 200 takes effect. The null third label asks for two buttons.
                int answer = qrx_xvt_dm_post_ask("Yes", "No", nullptr, "QRX4350A: The file %s is %d bytes long. %0250d",
                                                 "qrxdiag.log", 300001, 7);
                gk_transcript("probe: ask answer %d", answer);
            }
            if (ev->command == 2003) {
                GkWin edit = gk_win_get_ctl(win, 1);
                gk_vobj_set_title(edit, "123");
                // Caret 1 lies inside both "123" and "987", so it is still a valid position after
                // the title change.
                SetCursorPosition(edit, 1);
                char title[] = "987";
                qrx_xvt_vobj_set_title(edit, title);
                gk_transcript("probe: retitled caret=%ld", GetCursorPosition(edit));
            }
            if (ev->command == 2004) {
                // Without its data the field reports "" as stored text and -1 from the check.
                FreeEntryField(gk_win_get_ctl(win, 2));
                long position = 0;
                gk_transcript("probe: freed stored=[%s] check=%ld", PSWGetEntry(gk_win_get_ctl(win, 2)),
                              EntryFieldCheckProc(gk_win_get_ctl(win, 2), &position));
            }
            if (ev->command == 2005) {
                GkWin list = gk_win_get_ctl(win, 4);
                SetListboxTopPosition(list, 12);
                gk_transcript("probe: top %ld selected %d", GetListboxTopPosition(list), gk_list_get_sel_count(list));
            }
            break;
        case GK_E_CLOSE:
            // These are the four fields given data at creation. Field 2 may already have been
            // freed by command 2004; freeing it again does nothing.
            for (int id : {1, 2, 3, 7}) FreeEntryField(gk_win_get_ctl(win, id));
            gk_app_destroy();
            break;
        default: break;
    }
    return 0;
}

long task(GkWin, GkEvent* ev) {
    if (ev->type == GK_E_CREATE) gk_win_create_res(101, gk_task_win(), window, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    GkAppConfig config;
    config.baseName = "guiprobe";
    config.resources = gk_program_resources;
    return gk_app_create(argc, argv, &config, task, 0);
}
