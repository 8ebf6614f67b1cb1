// The Report command of the customizer: dialog 163 "Options for Print Report"
// chooses the groups of the customization report, which the report program
// custrept writes while the customizer waits; the customizer then tells where
// the file is or prints it on the defined printer.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "custgui.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/protocol.h"
#include "dmnobjts/dmnobjts.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/zovprint.h"
#include "helpbind/helpbind.h"
#include "osfacet/osutil.h"
#include "osfacet/process.h"
#include "prtlibry/prtlibry.h"

namespace {

constexpr char kComponent[] = "CUSTM";
constexpr char kReportProgram[] = "custrept";
// The word by which custrept knows that the customizer calls it.
constexpr char kCallWord[] = "KOTUL";
enum : int {
    CTL_PRINTER = 1,
    CTL_CANCEL = 2,
    CTL_HELP = 3,
    CTL_ROUTING = 4,
    CTL_COMPONENT = 5,
    CTL_SYSTEM = 6,
    CTL_FILE = 7,
};
enum : int { CTL_MAIN_ITEMS = 4 };

// The user's home directory (ending with "/"), else the environment directory
// of the installation.
std::string reportDirectory() {
    std::string dir = zov_print_home();
    if (!dir.empty()) return dir;
    const char* env = QRXDQueryText(QRXD_QU_ENV_DIRECTORY);
    dir = env != nullptr ? env : "";
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// "BT" and the date as YYMMDD: one report name per day.
std::string reportName() {
    char date[32] = "";
    datetime(date, 13);
    return "BT" + std::string(date, strnlen(date, 6));
}

// The report dialog ends: the focus goes back to the main window's items.
void closeForReport(GkWin dialog, GkWin mainWindow) {
    gk_vobj_destroy(dialog);
    gk_set_focus(gk_win_get_ctl(mainWindow, CTL_MAIN_ITEMS));
    gk_set_busy();
}

void reportToFile(GkWin dialog, GkWin mainWindow, const std::string& sections) {
    char dir[1024] = "", name[256] = "";
    const std::string proposed = reportName() + ".rep";
    if (gk_dm_file_save("Write report to the following file:", reportDirectory().c_str(), proposed.c_str(), dir,
                        sizeof dir, name, sizeof name) != GK_FILE_OK)
        return;
    const size_t length = std::strlen(name);
    if (length == 0 || name[length - 1] == ' ') {
        FnShowError(6740, 0);
        return;
    }
    closeForReport(dialog, mainWindow);
    const std::string path = zov_print_join(dir, name);
    long reason = 0;
    const int rc = FnFormatReport(mainWindow, path.c_str(), sections.c_str(), &reason);
    if (rc == 0)
        FnShowNote(6734, 1, path.c_str());
    else if (rc == 1)
        FnShowError(6731, 0);
    else if (rc == 2 && reason == 3)
        FnShowError(6723, 1, path.c_str());
    else
        FnShowError(6739, 0);
}

void reportToPrinter(GkWin dialog, GkWin mainWindow, const std::string& sections) {
    closeForReport(dialog, mainWindow);
    const char* defined = p_GetDefinedPrinter();
    if (defined == nullptr) {
        FnShowError(6741, 0);
        return;
    }
    const std::string printer = defined;  // the library's buffer is overwritten by its next call
    const std::string path = reportDirectory() + reportName() + ".rep";
    long reason = 0;
    const int rc = FnFormatReport(mainWindow, path.c_str(), sections.c_str(), &reason);
    if (rc == 2 && reason == 3) {
        FnShowError(6739, 0);
        FnShowError(6742, 1, printer.c_str());
        return;
    }
    if (rc != 0) {
        // Only a report that this run wrote is printed: after a failed run the
        // file may be missing, half written or an older report of the day.
        FnShowError(reason == 1 ? 6724 : 6739, 0);
        return;
    }
    // The report file stays on disk after the print (no removing mode).
    if (p_file_to_printer(path.c_str(), printer.c_str(), "") == 0) {
        FnShowNote(6743, 1, printer.c_str());
    } else {
        std::remove(path.c_str());
        FnShowError(6742, 1, printer.c_str());
    }
}

}  // namespace

int FnInitReportDialog(GkWin dialog) {
    QRXFuncTrace trace(kComponent, "FnInitReportDialog", __FILE__, __LINE__);
    const struct {
        int32_t right;
        int box;
    } boxes[] = {{201, CTL_ROUTING}, {202, CTL_COMPONENT}, {203, CTL_SYSTEM}};
    for (const auto& b : boxes) {
        const bool held = UFMCheckRight(b.right, CustUser) == 0;
        GkWin box = gk_win_get_ctl(dialog, b.box);
        gk_ctl_set_checked(box, held);
        gk_vobj_set_enabled(box, held);
    }
    return 1;
}

int FnGetReportSections(GkWin dialog, int* sections) {
    *sections = 0;
    if (gk_ctl_is_checked(gk_win_get_ctl(dialog, CTL_ROUTING))) *sections += 1;
    if (gk_ctl_is_checked(gk_win_get_ctl(dialog, CTL_COMPONENT))) *sections += 2;
    if (gk_ctl_is_checked(gk_win_get_ctl(dialog, CTL_SYSTEM))) *sections += 4;
    return *sections != 0 ? 1 : 0;
}

void FnPrintReport(GkWin dialog, GkWin mainWindow, int kind) {
    QRXFuncTrace trace(kComponent, "FnPrintReport", __FILE__, __LINE__);
    int sections = 0;
    if (FnGetReportSections(dialog, &sections) == 0) {
        FnShowError(6794, 0);
        return;
    }
    if (kind == CUST_REPORT_TO_FILE)
        reportToFile(dialog, mainWindow, std::to_string(sections));
    else
        reportToPrinter(dialog, mainWindow, std::to_string(sections));
}

int FnFormatReport(GkWin, const char* path, const char* sections, long* reason) {
    QRXFuncTrace trace(kComponent, "FnFormatReport", __FILE__, __LINE__);
    *reason = 0;
    // An argument vector, so that a path with blanks or quotes reaches the
    // report program as one argument; no shell is involved.
    std::string arguments;
    try {
        arguments = QRXOSJoinArguments({path, kCallWord, sections});
    } catch (const std::bad_alloc&) {
        FnShowError(4002, 0);
        return 3;
    }
    CustTrace(3, "FnFormatReport", "Starting %s for the report %s with the sections %s", kReportProgram, path,
              sections);
    QRXOSProcess process;
    long exitCode = 0;
    const long rc = process.startAndWait(kReportProgram, arguments.c_str(), exitCode);
    CustTrace(3, "FnFormatReport", "%s ended: rc=%ld, exit code=%ld", kReportProgram, rc, exitCode);
    if (rc != 0) {
        *reason = process.getLastError();
        return 1;
    }
    if (exitCode != 0) {
        *reason = exitCode;
        return 2;
    }
    return 0;
}

long FnDlgReport(GkWin dialog, GkEvent* ev) {
    const auto mainWindow = static_cast<GkWin>(gk_vobj_get_data(dialog));
    switch (ev->type) {
    case GK_E_CREATE:
        gk_help_set_assoc(dialog, 2002, true);
        FnInitReportDialog(dialog);
        break;
    case GK_E_CONTROL:
        switch (ev->ctlId) {
        case CTL_ROUTING:
        case CTL_COMPONENT:
        case CTL_SYSTEM: {
            GkWin box = gk_win_get_ctl(dialog, ev->ctlId);
            gk_ctl_set_checked(box, !gk_ctl_is_checked(box));
            break;
        }
        case CTL_PRINTER: FnPrintReport(dialog, mainWindow, CUST_REPORT_TO_PRINTER); break;
        case CTL_FILE: FnPrintReport(dialog, mainWindow, CUST_REPORT_TO_FILE); break;
        case CTL_HELP: qrx_KVFX_DisplayTopic(dialog, ev); break;
        case CTL_CANCEL: gk_vobj_destroy(dialog); break;
        default: break;
        }
        break;
    case GK_E_CLOSE: gk_vobj_destroy(dialog); break;
    case GK_E_DESTROY: gk_help_set_assoc(dialog, 0, true); break;
    default: break;
    }
    return 0;
}
