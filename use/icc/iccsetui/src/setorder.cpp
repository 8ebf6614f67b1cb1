// Dialog 102 "ICC Sets - Order": one new set row in the state "ORDERED" per
// set ordered.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "helpbind/helpbind.h"
#include "icccommon/iccdates.h"
#include "icccommon/iccwords.h"
#include "icctabls/icctabls.h"
#include "setdlgs.h"
#include "tpzceset.h"

namespace {

const char kSource[] = "tpzceset";
enum : int { kYear = 5, kMonth = 6, kDay = 7, kDest = 9, kLts = 11, kUser = 14, kUsof = 16, kUkmo = 18, kPerSet = 20,
             kUsage = 22, kSets = 24, kTotal = 26 };

// The helpers keep each field's digits here, next to its id and greatest length. The array is
// static and outlives the dialog, which is why FnOrderDlg empties the texts at creation.
DigitField fields[] = {{kYear, 4, ""}, {kMonth, 2, ""}, {kDay, 2, ""}, {kLts, 2, ""}, {kUser, 2, ""},
                       {kUsof, 2, ""}, {kUkmo, 2, ""}, {kSets, 2, ""}};
constexpr int kFields = sizeof fields / sizeof fields[0];

// An empty field counts as 0, as atoi finds no digits in it.
int number(GkWin dlg, int id) { return std::atoi(setText(dlg, id, 2).c_str()); }

// Four USER, two USOF and one UKMO card make 7 per set, and three sets make a total of 21. The
// number of LTs does not enter the sum.
void totals(GkWin dlg) {
    const int perSet = number(dlg, kUser) + number(dlg, kUsof) + number(dlg, kUkmo);
    gk_vobj_set_title(gk_win_get_ctl(dlg, kPerSet), std::to_string(perSet).c_str());
    gk_vobj_set_title(gk_win_get_ctl(dlg, kTotal), std::to_string(perSet * number(dlg, kSets)).c_str());
}

// Adds the record's sets: 0, or 12 when one failed (the others are added).
short FnDoOrder(SETRECORD* record) {
    QRXFuncTrace ft("", "FnDoOrder", kSource, __LINE__);
    short rc = 0;
    for (int i = 0; i < record->sets_to_order; ++i) {
        if (const long sql = add_set(record); sql != 0) {
            FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
            setTraceSql("FnDoOrder", sql, "add_set");
            // Stays 12 even if later sets are added, so the caller learns of a single failure
            // among many.
            rc = 12;
            continue;
        }
        setUserLog(104, "add_set", std::string("Added ICC Set to CBT for destination ") + record->destination);
    }
    return rc;
}

// Checks the input in steps and returns at the first refusal with the dialog still open. Nothing
// reaches the database before every check has passed.
void onOk(GkWin dlg, SetDlgData* data) {
    const std::string dest = setChoice(dlg, kDest);
    if (dest.size() < 4) {
        FnPostCatMsg(CAT_MSG_NOTE, 3435, nullptr);
        return;
    }
    SETRECORD record{};
    std::snprintf(record.destination, sizeof record.destination, "%s", dest.c_str());
    // Reads the total that totals() last displayed. Two digits are enough for this test: even if
    // 120 were cut to 12, it would still be at least 1.
    if (number(dlg, kTotal) < 1) {
        FnPostCatMsg(CAT_MSG_NOTE, 3436, nullptr);
        return;
    }
    char year[8], month[4], day[4];
    std::snprintf(year, sizeof year, "%s", setText(dlg, kYear, 4).c_str());
    std::snprintf(month, sizeof month, "%s", setText(dlg, kMonth, 2).c_str());
    std::snprintf(day, sizeof day, "%s", setText(dlg, kDay, 2).c_str());
    if (FnCheckDate(year, month, day, 1) != 0) {
        FnPostCatMsg(CAT_MSG_NOTE, 3430, nullptr);
        return;
    }
    // The stored order is month, day, year, and year + 2 skips the century: 2004, 03 and 09 become
    // "03-09-04". This needs the four-digit year, so it follows the date check.
    std::snprintf(record.order_date, sizeof record.order_date, "%.2s-%.2s-%.2s", month, day, year + 2);
    // A positive total may come from UKMO cards alone, hence the separate test: a set needs at
    // least one USOF and one USER card, while UKMO may be 0.
    if (number(dlg, kUsof) < 1 || number(dlg, kUser) < 1) {
        FnPostCatMsg(CAT_MSG_NOTE, 3436, nullptr);
        return;
    }
    // Kind 0 is USOF, kind 1 USER and kind 2 UKMO, which differs from the order of the fields on
    // the dialog.
    std::snprintf(record.cards_kind0, sizeof record.cards_kind0, "%s", setText(dlg, kUsof, 2).c_str());
    std::snprintf(record.cards_kind2, sizeof record.cards_kind2, "%s", setText(dlg, kUkmo, 2).c_str());
    std::snprintf(record.cards_kind1, sizeof record.cards_kind1, "%s", setText(dlg, kUser, 2).c_str());
    record.sets_to_order = static_cast<int16_t>(number(dlg, kSets));
    // Despite its name, order_number receives the number of LTs. FnPersonalizeCard compares the
    // order_number of a set with the LT count its USER card reports.
    record.order_number = static_cast<int16_t>(number(dlg, kLts));
    if (FnDoOrder(&record) != 0) {
        FnPostCatMsg(CAT_MSG_ERROR, 3438, nullptr);
        return;
    }
    const int rc = FnFillLB(data->list);
    // The sets are stored by now, so a list that cannot be refilled gives a message but does not
    // keep the dialog open.
    if (rc != 0) FnPostCatMsg(CAT_MSG_ERROR, rc == 4 ? 4003 : rc == 8 ? 4002 : 4000, nullptr);
    gk_vobj_destroy(dlg);
}

}  // namespace

long FnOrderDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<SetDlgData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 18010, true);
            std::string y, m, d;
            setToday(&y, &m, &d);
            // Without this the digits of the previous order would still be in the static array.
            for (DigitField& f : fields) f.text[0] = '\0';
            setDigitText(dlg, fields, kFields, kYear, y);
            setDigitText(dlg, fields, kFields, kMonth, m);
            setDigitText(dlg, fields, kFields, kDay, d);
            gk_vobj_set_title(gk_win_get_ctl(dlg, kPerSet), "0");
            gk_vobj_set_title(gk_win_get_ctl(dlg, kTotal), "0");
            if (const int message = setFillDestinations(dlg, kDest); message != 0)
                FnPostCatMsg(message == 3414 ? CAT_MSG_NOTE : CAT_MSG_ERROR, message, nullptr);
            break;
        }
        case GK_E_CONTROL:
            // The helper runs for each change of a control; when it returns true, just the three
            // card counts and the number of sets lead to new totals.
            if (ev->action == GK_CA_CHANGE && setDigitChange(dlg, fields, kFields, ev->ctlId)) {
                if (ev->ctlId == kUser || ev->ctlId == kUsof || ev->ctlId == kUkmo || ev->ctlId == kSets) totals(dlg);
            } else if (ev->ctlId == kDest && ev->action == GK_CA_SELECT) {
                const std::string dest = setChoice(dlg, kDest);
                gk_vobj_set_title(gk_win_get_ctl(dlg, kUsage), std::string(iccUsage(dest.c_str()), 4).c_str());
            } else if (ev->ctlId == 1 && ev->action == GK_CA_CLICK) {
                onOk(dlg, data);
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
