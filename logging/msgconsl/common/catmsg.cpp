// Catalogue messages of the log viewers (see catmsg.h).
#include "catmsg.h"

#include <cstdio>
#include <cstring>

#include "guikit/guikit.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "ufmclnt/ufmclnt.h"

namespace {

// Null until FnOpenCatalogs has opened the catalogue; until then the message functions pass the
// catalogue's name instead.
char* mainCatalog = nullptr;
char* plugCatalog = nullptr;

void show(int kind, char* text) {
    // Handed over before the cut to 199 characters. The cut changes the caller's text, which must
    // therefore be a writable array of at least 200 bytes.
    qrx_SetMessageBuffer(text);
    text[199] = '\0';
    if (kind == CATMSG_NOTE) gk_dm_note(text);
    else gk_dm_error(text);
}

}  // namespace

void FnPostCatMsg(int kind, int number, const char* insert) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage(mainCatalog != nullptr ? mainCatalog : "msgcatmain", text, number, insert != nullptr ? insert : "");
    show(kind, text);
}

void FnPostCatMsgCode(int kind, int number, long code) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    // Narrowed to int, so only codes within its range arrive unchanged.
    QRXGetMessage(mainCatalog != nullptr ? mainCatalog : "msgcatmain", text, number, static_cast<int>(code));
    show(kind, text);
}

void FnGetCatMsg(int number, char* buffer, const char* insert) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage(mainCatalog != nullptr ? mainCatalog : "msgcatmain", text, number, insert != nullptr ? insert : "");
    // The caller's buffer must hold 353 bytes; a longer message is cut to 352 characters and the
    // NUL.
    snprintf(buffer, 353, "%s", text);
    qrx_SetMessageBuffer(buffer);
}

unsigned short FnLogCatMsg(int number, int level, const char* module, const char* function, int rc, int reason,
                           const char* insert, const char* file, int line) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage(plugCatalog != nullptr ? plugCatalog : "msgcatplug", text, number, insert != nullptr ? insert : "");
    unsigned short result = QRXProgTrace("     ", level, module, function, insert != nullptr ? insert : "", rc, reason,
                                         file, line, text);
    // A trace that fails is shown on the screen and ends the application. It goes through
    // FnPostCatMsg, which does not log, so the failure cannot call back into this function.
    if (result != 0) {
        FnPostCatMsg(CATMSG_ERROR, 4308, pLoggingBuf);
        gk_app_destroy();
    }
    return result;
}

int FnOpenCatalogs() {
    // A catalogue already open is skipped, so a call after a partial failure tries only the
    // missing one.
    if (mainCatalog == nullptr && QRXOpenMessageCat("msgcatmain", &mainCatalog) != 0) return 12;
    if (plugCatalog == nullptr && QRXOpenMessageCat("msgcatplug", &plugCatalog) != 0) return 12;
    return 0;
}

int FnCloseCatalogs() {
    int rc = 0;
    // A failed close still lets the second catalogue be closed; 12 reports that either failed.
    if (mainCatalog != nullptr && QRXCloseMessageCat(&mainCatalog) != 0) rc = 12;
    if (plugCatalog != nullptr && QRXCloseMessageCat(&plugCatalog) != 0) rc = 12;
    return rc;
}
