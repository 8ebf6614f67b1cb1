// custexpt: writes the customization of the selected components into one text
// file per component, in the layout that custimpt reads back. It reads its own
// copy of the second control-table area and the control database and writes
// nothing but the files, its console lines and one customization log record
// per file.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "basetool/cmdargs.h"
#include "ctltabls/ctltabls.h"
#include "custcomn/custcomn.h"
#include "daemnapi/apierror.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/msgcat.h"
#include "profilib/environ.h"
#include "usrclss/user.h"
#include "writers.h"

namespace {

constexpr const char* kProgram = "custexpt";
// Returned when an output file can't be opened or did not reach the disk whole; the other failures
// that main finds itself end with 1.
constexpr int kExitNoFile = 3;
// A -f name of 249 characters is the longest accepted; the tests give 250 and expect a refusal.
constexpr size_t kFileNameMax = 249;

const CustCommandLine kCommandLine = {
    .program = kProgram,
    .fileNameMax = kFileNameMax,
    .fileText = "ASCII file to which data is written",
    .componentVerb = "exported",
    .missingComponent = "   Missing ZIBOL component\n",
    .testOptionUsage = nullptr,
};

// Null until main opens the catalogue; until then vmessage passes the catalogue's name instead.
char* catalogue = nullptr;

// frame is itself a printf format and must hold exactly one %s, which takes the finished message
// text. The message's own arguments go to QRXGetMessageArg through args, never to frame.
void vmessage(const char* frame, int number, va_list args) {
    char text[QRX_MSG_BUFFER_SIZE];
    QRXGetMessageArg(catalogue ? catalogue : "msgcatmain", text, number, args);
    fprintf(stderr, frame, text);
}

void message(int number, ...) {
    va_list args;
    va_start(args, number);
    vmessage("\n   %s\n", number, args);
    va_end(args);
}

void trace(int level, const char* text) {
    QRXProgTrace("     ", level, kProgram, "main()", kProgram, 0, 0, __FILE__, __LINE__, text);
}

// Callers whose function gives no RCODES pass an empty RCODES{}, so the trace line then shows
// zeros.
void traceCodes(const char* call, const RCODES& rc) {
    char text[160];
    snprintf(text, sizeof text, "%s: Code: %d  Data: %d %d %d %d %d", call, rc.code, rc.detail1, rc.detail2,
             rc.detail3, rc.detail4, rc.detail5);
    trace(1, text);
}

void signOff() {
    if (QRXDSignoff() != 0) fprintf(stderr, "\n\n        %s\n\n\n", ucaQRXDErrorMessage);
}

// For exits after a successful QRXDSignon. The earlier exits of main return directly, as there is
// no sign-on to undo yet.
int end(int exitCode) {
    signOff();
    QRXCloseMessageCat(&catalogue);
    return exitCode;
}

}  // namespace

void ExportMessage(int number, const char* frame, ...) {
    va_list args;
    va_start(args, frame);
    vmessage(frame, number, args);
    va_end(args);
}

// A bit without a writer gives null, which main reports as an export not available and ends with
// 1.
ExportFunction WriterOf(CustComponentMask bit) {
    switch (bit) {
    case CUST_ROUTING: return ExportRouting;
    case CUST_ZIBOL_LINK: return ExportZibolLink;
    case CUST_SWIFT_USE: return ExportSwiftUse;
    case CUST_AUTOM_PRINT: return ExportAutomPrint;
    case CUST_ALARMS: return ExportAlarms;
    case CUST_USER_RIGHTS: return ExportUserRights;
    default: return nullptr;
    }
}

int main(int argc, char** argv) {
    // Help is answered before the banner, the catalogue and the daemon, so it works without a
    // running instance.
    if (CmdWantsHelp(argc, argv)) {
        CustPrintUsage(kCommandLine, stdout);
        return 0;
    }
    QRXUUser user;
    const std::string date = CustDateText();
    printf("\n   ZIBOL Export Utility");
    printf("\n   ====================\n");
    printf("   Date: %s\n", date.c_str());
    fflush(stdout);

    CustOptions options;
    // The command line is judged before anything is opened, so a refused line leaves no file and
    // no sign-on behind.
    if (!CustParseOptions(kCommandLine, argc, argv, &options)) return CustRefuseCommandLine(kCommandLine);
    QRXOpenMessageCat("msgcatmain", &catalogue);
    if (QRXDOpen() != 0) {
        fprintf(stderr, "\n   %s\n\n\n", ucaQRXDErrorMessage);
        return 1;
    }
    int env = qrx_Environment();
    if (env != 0) {
        char text[80];
        snprintf(text, sizeof text, "qrx_Environment() returns lRc = %d", env);
        trace(1, text);
        message(4320, "qrx_Environment()", std::to_string(env).c_str());
        return 1;
    }
    if (QRXDSignon(kProgram) != 0) {
        fprintf(stderr, "\n        %s\n\n\n", ucaQRXDErrorMessage);
        return 1;
    }
    // The alias is set before BTLoadSMI, so that the load and the writers' table reads behind it
    // run under that name.
    uint16_t aliasRc = BTSetTableAiasName("BASETABLE_SECOND");
    if (aliasRc != 0) {
        traceCodes("BTSetTableAiasName()", RCODES{});
        message(4320, "BTSetTableAiasName()", std::to_string(aliasRc).c_str());
        return end(1);
    }
    RCODES rc{};
    uint16_t loaded = BTLoadSMI(&rc);
    if (loaded != 0) {
        traceCodes("BTLoadSMI()", rc);
        message(4320, "BTLoadSMI()", std::to_string(loaded).c_str());
        return end(1);
    }
    if (!user.isOk()) {
        char text[120];
        // A missing home directory is merely traced and the export goes on, since user.id() is
        // still there for the log record. Any other user error ends the run.
        if (user.error() == QRXUUser::NO_HOME_DIR) {
            snprintf(text, sizeof text, "No home directory is set for user %s", user.id());
            trace(2, text);
        } else {
            snprintf(text, sizeof text, "clUser.id() returns error %d", static_cast<int>(user.error()));
            trace(1, text);
            message(4000);
            return end(1);
        }
    }

    // The loop below follows the order of CustComponents, not of the command line. With -c 5, for
    // example, the test finds a .ROU file and no .MLI file.
    CustComponentMask mask = CustEffectiveMask(options.mask);
    for (const CustComponent& component : CustComponents) {
        if (!(mask & component.bit)) continue;
        // The extension brings its own dot and is appended, not substituted: "a.b" becomes
        // "a.b.ROU".
        std::string fullName = options.file + component.extension;
        // Mode "w" empties an existing file at once. If the writer then fails, the file stays
        // behind without its trailer and without a log record, and components finished earlier
        // keep their files.
        FILE* file = fopen(fullName.c_str(), "w");
        if (!file) {
            message(6416, options.file.c_str());
            return end(kExitNoFile);
        }
        ExportFile out(file);
        out.banner(date, component.exportHeader);
        printf("\n\n   %s\n   %s", component.exportTitle, std::string(component.exportUnderline, '=').c_str());
        printf("\n   (output file: %s)", fullName.c_str());
        fflush(stdout);
        ExportFunction writer = WriterOf(component.bit);
        if (!writer) {
            fprintf(stderr, "\n   custexpt: the export of %s files is not available in this installation\n",
                    component.extension);
            fclose(file);
            return end(1);
        }
        if (writer(out) != 0) {
            fclose(file);
            return end(1);
        }
        out.trailer();
        // A file that did not reach the disk whole is no export.
        bool written = out.good();
        // fclose writes out what stdio still buffers, so a full disk may show up here for the
        // first time; out.good() alone would miss it.
        if (fclose(file) != 0) written = false;
        if (!written) {
            message(6416, fullName.c_str());
            return end(kExitNoFile);
        }
        char logText[241];
        // The builder gets the file's name, not its contents, and the record holds the line and
        // character counts. The file must therefore be closed, and so flushed, before this call.
        BuildCustLogText(kProgram, component.logDataName, logText, fullName.c_str(), sizeof logText);
        // A failed log write is reported but does not fail the export, because the file is already
        // complete.
        int logged = LogCustWrite(user.id(), kProgram, logText);
        if (logged != 0) message(6418, logged);
        LogCustCommit();
    }
    printf("\n\n Export complete\n");
    if (BTFreeSMI() != 0) {
        traceCodes("BTFreeSMI()", RCODES{});
        message(4320, "BTFreeSMI()", "8");
        return end(1);
    }
    return end(0);
}
