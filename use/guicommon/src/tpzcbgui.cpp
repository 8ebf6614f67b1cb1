// The catalogue-per-call message functions (source tpzcbgui): every call opens
// the catalogue it reads, so that they work before the frame has opened the
// catalogues and after it has closed them.
#include "guicommon/tpzcbgui.h"

#include <cstring>

#include "fnctrace/fnctrace.h"
#include "guicommon/msgbox.h"
#include "guikit/guikit.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"

namespace {

const char kMain[] = "msgcatmain.dll";
const char kPlug[] = "msgcatplug.dll";
const char kSource[] = "tpzcbgui";
// A box shows at most this many characters of a text.
constexpr size_t kBoxChars = 200;

char* mainHandle = nullptr;
char* plugHandle = nullptr;

// Opens the catalogue into handle (replacing what it held), reads number with
// the inserts into text (size bytes), closes it again and nulls the handle.
void readMessage(const char* catalogue, char** handle, int number, char* text, size_t size, void* insert1,
                 void* insert2) {
    if (*handle != nullptr) QRXCloseMessageCat(handle);
    QRXOpenMessageCat(catalogue, handle);
    char buffer[QRX_MSG_BUFFER_SIZE] = {};
    QRXGetMessage(*handle != nullptr ? *handle : catalogue, buffer, number, insert1, insert2);
    QRXCloseMessageCat(handle);
    *handle = nullptr;
    std::snprintf(text, size, "%s", buffer);
}

void popup(const char* catalogue, char** handle, int kind, int number, void* insert) {
    char text[TPZ_MSG_TEXT_SIZE];
    readMessage(catalogue, handle, number, text, sizeof text, insert, nullptr);
    zov_show_box(kind == TPZ_MSG_NOTE, text, kBoxChars);
}

short trace(const char* catalogue, char** handle, int number, unsigned short level, char* module, char* function,
            short rc, short reason, void* insert) {
    char text[1024];
    readMessage(catalogue, handle, number, text, sizeof text, insert, nullptr);
    return static_cast<short>(QRXProgTrace("     ", level, module, function, "", rc, reason, kSource, __LINE__, text));
}

}  // namespace

extern "C" {

short FnOpenMessageCatalogs(char**) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    if (mainHandle == nullptr && !zov_open_catalog(kMain, &mainHandle)) return 12;
    if (plugHandle == nullptr && !zov_open_catalog(kPlug, &plugHandle)) return 12;
    return 0;
}

short FnQRXOpenMessageCatalogs(void) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    return FnOpenMessageCatalogs(nullptr);
}

short FnCloseMessageCatalogs(void) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    if (mainHandle != nullptr && QRXCloseMessageCat(&mainHandle) != 0) return 12;
    mainHandle = nullptr;
    if (plugHandle != nullptr && QRXCloseMessageCat(&plugHandle) != 0) return 12;
    plugHandle = nullptr;
    return 0;
}

short FnQRXCloseMessageCatalogs(void) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    return FnCloseMessageCatalogs();
}

void FnPopupMsg(int kind, int number, void* insert) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    popup(kMain, &mainHandle, kind, number, insert);
}

void FnPopupMsg2(int kind, int number, void* insert) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    popup(kPlug, &plugHandle, kind, number, insert);
}

void FnGetMessage(int number, char* text, void* insert) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    readMessage(kMain, &mainHandle, number, text, TPZ_MSG_TEXT_SIZE, insert, nullptr);
}

void FnGetMessage2(int number, char* text, void* insert1, void* insert2) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    readMessage(kMain, &mainHandle, number, text, TPZ_MSG_TEXT_SIZE, insert1, insert2);
}

short FnLogMessage(int number, unsigned short level, char* module, char* function, short rc, short reason,
                   void* insert) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    return trace(kMain, &mainHandle, number, level, module, function, rc, reason, insert);
}

short FnPLogMessage(int number, unsigned short level, char* module, char* function, short rc, short reason,
                    void* insert) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    return trace(kPlug, &plugHandle, number, level, module, function, rc, reason, insert);
}

}  // extern "C"
