// Dialog 106 "Settings" (command 1015): the four program-wide settings,
// saved at once as the user's defaults. A change of the address setting
// lays the main window out again and refreshes its list.
#include <initializer_list>

#include "bkekeys.h"
#include "bkemain.h"
#include "guicommon/tpzcbgui.h"

namespace {

enum : int { kOk = 1, kCancel = 2, kHelp = 3, kShowInfo = 4, kWarn = 5, kAddress = 8, kHideEnd = 10 };

GkWin ctl(GkWin dlg, int id) { return gk_win_get_ctl(dlg, id); }
bool checked(GkWin dlg, int id) { return gk_ctl_is_checked(ctl(dlg, id)); }

}  // namespace

long FnSettingsDlg(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 19540, false);
            for (int id : {1, 2, 3, 4, 5, 8, 10}) gk_help_set_assoc(ctl(dlg, id), 19540);
            gk_ctl_set_checked(ctl(dlg, kShowInfo), BkeSettings.show_info != 0);
            gk_ctl_set_checked(ctl(dlg, kWarn), BkeSettings.warn_no_corr != 0);
            gk_ctl_set_checked(ctl(dlg, kAddress), BkeSettings.with_address != 0);
            gk_ctl_set_checked(ctl(dlg, kHideEnd), BkeSettings.hide_end_date != 0);
            return 0;
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case kShowInfo:
                case kWarn:
                case kAddress:
                case kHideEnd: gk_ctl_set_checked(ctl(dlg, ev->ctlId), !checked(dlg, ev->ctlId)); break;
                case kOk: {
                    const int32_t address = checked(dlg, kAddress) ? 1 : 0;
                    const bool relayout = address != BkeSettings.with_address;
                    BkeSettings.show_info = checked(dlg, kShowInfo) ? 1 : 0;
                    BkeSettings.warn_no_corr = checked(dlg, kWarn) ? 1 : 0;
                    BkeSettings.with_address = address;
                    BkeSettings.hide_end_date = checked(dlg, kHideEnd) ? 1 : 0;
                    if (relayout) {
                        gk_vobj_set_visible(dlg, false);
                        BkeRelayout = 1;
                        GkEvent refresh;
                        refresh.type = GK_E_USER;
                        refresh.userId = BKE_EV_REFRESH;
                        gk_dispatch_event(*reinterpret_cast<GkWin*>(gk_vobj_get_data(dlg)), &refresh);
                    }
                    if (FnWriteSettings() != 0) FnPopupMsg(TPZ_MSG_ERROR, 4311, nullptr);
                    gk_vobj_destroy(dlg);
                    break;
                }
                case kCancel: gk_vobj_destroy(dlg); break;
                default: break;
            }
            return 0;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); return 0;
        default: return 0;
    }
}
