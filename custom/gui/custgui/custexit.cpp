// The customizer's rollback (what is not saved leaves the control database,
// the log and the user administration) and its exit (which asks first when
// something changed). In the core library, because dialogs end the program
// on a failure too.
#include <cstdint>

#include "custgui.h"
#include "fnctrace/fnctrace.h"
#include "loglibry/zaru.h"
#include "sqlconct/sqlconct.h"

namespace {

constexpr char kComponent[] = "CUSTM";
constexpr char kModule[] = "custgui";

}  // namespace

void FnRollback() {
    QRXFuncTrace trace(kComponent, "FnRollback", __FILE__, __LINE__);
    if (long answer = SqlRollbackWork(); answer != 0) {
        FnShowError(6793, 0);
        FnDiagMessage(kModule, "FnRollback", 6791, 1, static_cast<int>(answer));
    }
    if (LogCustRollback() != 0) FnShowError(6652, 0);
    FnForgetPendingLog();
    if (CustUser != nullptr && UFMRollback(CustUser) != 0) {
        FnShowError(6793, 0);
        FnDiagMessage(kModule, "FnRollback", 6654, 0);
    }
}

void FnExit(GkWin) {
    QRXFuncTrace trace(kComponent, "FnExit", __FILE__, __LINE__);
    if (CustState == CUST_CHANGED) {
        const int answer = FnAskNoYes("No", "Yes", nullptr, 6610, 0);
        if (answer == 0) return;
        if (answer != 1) gk_dm_error("Invalid return from ask in EXIT");
    }
    FnRollback();
    CustTrace(4, "FnExit", "Customizer closed by user %s", CustUser != nullptr ? CustUser->UserId : "");
    gk_app_destroy();
}
