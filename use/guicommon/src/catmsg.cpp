// The open-catalogue message functions: the catalogues are opened once at the
// program's start and read by every helper until its end.
#include "guicommon/catmsg.h"

#include <cstdio>
#include <cstring>

#include "guicommon/msgbox.h"
#include "guikit/guikit.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "ufmclnt/ufmlog.h"

const char* FnCatMsgSource = "catmsg";

namespace {

constexpr int kTextSize = 352;
// A text of 200 or more characters shows its first 199 in the box.
constexpr size_t kBoxChars = 199;

char* mainHandle = nullptr;
char* plugHandle = nullptr;
bool mainOpen = false;
bool plugOpen = false;

void read(const char* handle, int number, char* text, void* insert) {
    char buffer[QRX_MSG_BUFFER_SIZE] = {};
    QRXGetMessage(handle != nullptr ? handle : "msgcatmain.dll", buffer, number, insert);
    std::snprintf(text, kTextSize, "%s", buffer);
}

}  // namespace

short FnOpenCatalogs(void) {
    if (!zov_open_catalog("msgcatmain.dll", &mainHandle)) return 12;
    mainOpen = true;
    if (!zov_open_catalog("msgcatplug.dll", &plugHandle)) return 12;
    plugOpen = true;
    return 0;
}

short FnCloseCatalogs(void) {
    if (mainOpen && QRXCloseMessageCat(&mainHandle) != 0) return 12;
    if (plugOpen && QRXCloseMessageCat(&plugHandle) != 0) return 12;
    return 0;
}

void FnPostCatMsg(int kind, int number, void* insert) {
    char text[kTextSize];
    read(mainHandle, number, text, insert);
    zov_show_box(kind == CAT_MSG_NOTE, text, kBoxChars);
}

void FnGetCatMsg(int number, char* text, void* insert) {
    read(mainHandle, number, text, insert);
    qrx_SetMessageBuffer(text);
}

short FnLogCatMsg(int number, unsigned short level, const char* module, const char* function, short rc, short reason,
                  void* insert) {
    char text[kTextSize] = {};
    char buffer[QRX_MSG_BUFFER_SIZE] = {};
    QRXGetMessage(plugHandle != nullptr ? plugHandle : "msgcatplug.dll", buffer, number, insert);
    std::snprintf(text, sizeof text, "%s", buffer);
    if (QRXProgTrace("     ", level, module, function, "", rc, reason, FnCatMsgSource, __LINE__, text) == 0) return 0;
    char shown[kTextSize];
    FnGetCatMsg(4308, shown, const_cast<char*>(pLoggingBuf != nullptr ? pLoggingBuf : ""));
    zov_show_box(false, shown, kBoxChars);
    gk_app_destroy();
    return 12;
}
