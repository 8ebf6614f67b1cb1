// custimpt: imports the customization files of the selected components into
// the second control-table area and the control database in one unit of work,
// all or nothing, or only tests them (-t). The data is committed first and the
// customization log records only after it, so the audit log never names an
// import that was rolled back. The second area is the process's own, so what a
// test or failed run wrote into it is seen by no other program and goes with it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basetool/cmdargs.h"
#include "cidread/cidread.h"
#include "crcsum16/crcsum16.h"
#include "ctltabls/ctltabls.h"
#include "custcomn/custcomn.h"
#include "daemnapi/apierror.h"
#include "daemnapi/daemnapi.h"
#include "importers.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/msgcat.h"
#include "osfacet/osutil.h"
#include "profilib/environ.h"
#include "sqlconct/sqlconct.h"
#include "ufmsrvr/userrec.h"
#include "usrclss/user.h"

namespace {

constexpr const char* kProgram = "custimpt";
constexpr size_t kFileNameMax = 251;

const CustCommandLine kCommandLine = {
    .program = kProgram,
    .fileNameMax = kFileNameMax,
    .fileText = "ASCII file from which data is to be imported",
    .componentVerb = "imported",
    .missingComponent = "   Missing ZIBOL-component\n",
    .testOptionUsage = "     -t           Run program in test mode only (i.e.,\n"
                       "                  no data is written to the database)\n\n",
};

char* catalogue = nullptr;

void trace(int level, const char* component, const char* text) {
    QRXProgTrace(component, level, kProgram, "main", kProgram, 0, 0, __FILE__, __LINE__, text);
}

// The command line as the import takes it; -t sets the process-wide test mode.
bool ParseImportOptions(int argc, char** argv, CustOptions* options) {
    if (!CustParseOptions(kCommandLine, argc, argv, options)) return false;
    ImportTestMode = options->testMode;
    return true;
}

void signOff() {
    if (QRXDSignoff() != 0) fprintf(stderr, "\n\n        %s\n\n\n", ucaQRXDErrorMessage);
}

// Ends a run whose data is not kept: nothing of it is committed, its log records included.
int undo(int exitCode) {
    SqlRollbackWork();
    clear_commit_lock();
    LogCustRollback();
    SqlDisconnectFromDBs("QRXCNTRL", nullptr);
    signOff();
    QRXCloseMessageCat(&catalogue);
    return exitCode;
}

}  // namespace

bool ImportTestMode = false;

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CustPrintUsage(kCommandLine, stdout);
        return 0;
    }
    QRXUUser user;
    printf("\n   ZIBOL Import Utility");
    printf("\n   ====================\n");
    printf("   Date: %s\n", CustDateText().c_str());
    fflush(stdout);

    CustOptions options;
    if (!ParseImportOptions(argc, argv, &options)) return CustRefuseCommandLine(kCommandLine);
    QRXOpenMessageCat("msgcatmain", &catalogue);
    CID_SetCatalogue(catalogue);

    if (QRXDOpen() != 0) {
        fprintf(stderr, "\n   %s\n\n\n", ucaQRXDErrorMessage);
        return 1;
    }
    int env = qrx_Environment();
    if (env != 0) {
        char text[80];
        snprintf(text, sizeof text, "qrx_Environment() returns lRc = %d", env);
        trace(1, "     ", text);
        message(4320, "qrx_Environment()", std::to_string(env).c_str());
        return 1;
    }
    if (QRXDSignon(kProgram) != 0) {
        fprintf(stderr, "\n   %s\n\n\n", ucaQRXDErrorMessage);
        return 1;
    }
    uint16_t aliasRc = BTSetTableAiasName("BASETABLE_SECOND");
    if (aliasRc != 0) {
        char text[80];
        snprintf(text, sizeof text, "BTSetTableAiasName (\"BASETABLE_SECOND\") retrieves RC %d", aliasRc);
        trace(1, "     ", text);
        fprintf(stderr, "\n\n   %s\n\n\n", text);
        signOff();
        return 1;
    }
    trace(4, "     ", "Import tool custimpt successfully started");
    RCODES rc{};
    if (BTLoadSMI(&rc) != 0) {
        char text[160];
        snprintf(text, sizeof text, "BTLoadSMI(): Code: %d  Data: %d %d %d %d %d", rc.code, rc.detail1, rc.detail2,
                 rc.detail3, rc.detail4, rc.detail5);
        trace(1, "     ", text);
        fprintf(stderr, "\n\n   %s\n\n\n", text);
        signOff();
        return 1;
    }
    if (!user.isOk()) {
        char text[120];
        if (user.error() == QRXUUser::NO_HOME_DIR) {
            snprintf(text, sizeof text, "No home directory is set for user %s", user.id());
            trace(4, "     ", text);
        } else {
            snprintf(text, sizeof text, "clUser.id() returns error %d", static_cast<int>(user.error()));
            trace(1, "     ", text);
            message(4000);
            return 1;
        }
    }
    long connected = SqlConnectToDBs("QRXCNTRL", nullptr);
    if (connected != 0) {
        char text[80];
        snprintf(text, sizeof text, "SqlConnectToDBs() returns %ld", connected);
        trace(1, "     ", text);
        message(4000);
        return 8;
    }

    bool errorIndicator = false, saveSql = false, saveArea = false;
    CustComponentMask mask = CustEffectiveMask(options.mask);
    for (const CustComponent& component : CustComponents) {
        if (!(mask & component.bit)) continue;
        std::string fullName = options.file + component.extension;
        FILE* probe = fopen(fullName.c_str(), "r");
        if (!probe) {
            message(6416, fullName.c_str());
            message(6500);
            return undo(1);
        }
        fclose(probe);
        if (component.bit == CUST_ROUTING) crc_tab_init();
        printf("%s\n   %s", component.importTitle, std::string(component.importUnderline, '=').c_str());
        printf("\n   (input file: %s)\n", fullName.c_str());
        fflush(stdout);
        ImportFunction importer = ImporterOf(component.bit);
        int result = importer ? importer(fullName.c_str()) : ImportNotAvailable(component);
        if (result != 0) {
            errorIndicator = true;
            continue;
        }
        if (ImportTestMode) continue;
        saveSql = true;
        if (component.bit == CUST_ROUTING) saveArea = true;
        char logText[241];
        BuildCustLogText(kProgram, component.logDataName, logText, fullName.c_str(), sizeof logText);
        int written = LogCustWrite(user.id(), kProgram, logText);
        if (written != 0) message(6418, written);
    }
    char text[160];
    snprintf(text, sizeof text, "Check if data is to be saved: err_indic=%d, testlauf=%d, SaveSQL=%d, SaveSMI=%d",
             errorIndicator, ImportTestMode, saveSql, saveArea);
    trace(2, "EXPOR", text);

    if (errorIndicator) {
        message(6500);
        return undo(1);
    }
    if (ImportTestMode) {
        message(6599);
        return undo(0);
    }
    // The tables are written in the same unit of work as the rest, so that one
    // commit takes all of it or a failure leaves all of it undone.
    if (saveArea) {
        RCODES saveRc{};
        uint16_t saved = BTSaveSMI(&saveRc);
        if (saved != 0) {
            message(6403, "Routing (Names and Conditions)", static_cast<int>(saveRc.code));
            return undo(saved);
        }
    }
    if (saveSql || saveArea) {
        if (SqlCommitWork() != 0) return undo(1);
        ImportPrintTablesWritten();
        printf("\n   Imported data successfully written to database\n");
    } else {
        SqlRollbackWork();
    }
    clear_commit_lock();
    LogCustCommit();
    SqlDisconnectFromDBs("QRXCNTRL", nullptr);
    signOff();
    QRXCloseMessageCat(&catalogue);
    return 0;
}
