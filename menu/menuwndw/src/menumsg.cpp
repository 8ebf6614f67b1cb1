// The message functions of the main menu: catalogue texts shown in boxes,
// written to the program trace and to the diagnosis log, and the catalogue
// message for each answer of user and function management.
#include <cstdio>
#include <cstring>

#include "fnctrace/fnctrace.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "menuwndw.h"
#include "osfacet/msgcat.h"
#include "ufmclnt/ufmclnt.h"

namespace {

struct CodeMessage {
    int32_t code;
    int message;
};

const CodeMessage kCodeMessages[] = {
    {-427, 370}, {-426, 371}, {-425, 373}, {-415, 390}, {-414, 382}, {-413, 386}, {-412, 384},
    {-410, 387}, {-408, 380}, {-407, 389}, {-406, 388}, {-405, 385}, {-404, 4016}, {-216, 381},
    {-214, 383}, {-202, 4002},
};

const char* catalogue(char* handle, const char* name) { return handle != nullptr ? handle : name; }

}  // namespace

int MenuMappedMessage(int32_t code) {
    for (const CodeMessage& m : kCodeMessages)
        if (m.code == code) return m.message;
    return 4000;
}

void MenuMessageText(int number, const char* insert, char* buffer, int size) {
    QRXFuncTrace trace("", "MenuMessageText", __FILE__, __LINE__);
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage(catalogue(menu.mainCatalog, "msgcatmain"), text, number, insert != nullptr ? insert : "");
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
    qrx_SetMessageBuffer(buffer);
}

void MenuShowMessage(int kind, int number, const char* insert) {
    QRXFuncTrace trace("", "MenuShowMessage", __FILE__, __LINE__);
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage(catalogue(menu.mainCatalog, "msgcatmain"), text, number, insert != nullptr ? insert : "");
    // An informational message is shown without its id.
    const char* shown = std::strlen(text) > 10 && text[7] == 'I' ? text + 10 : text;
    qrx_SetMessageBuffer(shown);
    if (kind == MSG_NOTE)
        gk_dm_note(shown);
    else
        gk_dm_error(shown);
}

void MenuShowMessageCode(int kind, int number, long code) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage(catalogue(menu.mainCatalog, "msgcatmain"), text, number, static_cast<int>(code));
    qrx_SetMessageBuffer(text);
    if (kind == MSG_NOTE)
        gk_dm_note(text);
    else
        gk_dm_error(text);
}

bool MenuTraceMessage(int number, int level, const char* module, const char* function, int rc, int reason,
                      const char* insert) {
    QRXFuncTrace trace("", "MenuTraceMessage", __FILE__, __LINE__);
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage(catalogue(menu.plugCatalog, "msgcatplug"), text, number, insert != nullptr ? insert : "");
    qrx_SetMessageBuffer(text);
    if (QRXProgTrace("     ", level, module, function, "", rc, reason, __FILE__, __LINE__, text) == 0) return true;
    MenuShowMessage(MSG_ERROR, 4308, pLoggingBuf);
    MenuFail();
    return false;
}

void MenuDiagRecord(const char* module, const char* text) {
    QRXFuncTrace trace("", "MenuDiagRecord", __FILE__, __LINE__);
    QRXDiagLog(module, "", text, "     ", '.', '.');
}

bool MenuOpenCatalogs() {
    QRXFuncTrace trace("", "MenuOpenCatalogs", __FILE__, __LINE__);
    if (QRXOpenMessageCat("msgcatmain.dll", &menu.mainCatalog) != 0) return false;
    if (QRXOpenMessageCat("msgcatplug.dll", &menu.plugCatalog) != 0) return false;
    // The catalogues are read at their first lookup: a missing file shows here.
    char probe[QRX_MSG_BUFFER_SIZE];
    return QRXGetMessage2(menu.mainCatalog, probe, 4000) != QRX_MSG_CAT_NOT_LOADED &&
           QRXGetMessage2(menu.plugCatalog, probe, 4312) != QRX_MSG_CAT_NOT_LOADED;
}

void MenuCloseCatalogs() {
    if (menu.mainCatalog != nullptr) QRXCloseMessageCat(&menu.mainCatalog);
    if (menu.plugCatalog != nullptr) QRXCloseMessageCat(&menu.plugCatalog);
}

void MenuFail() {
    menu.exitCode = MENU_EXIT_FAILURE;
    gk_app_destroy();
}
