// The message functions of rsakeygn over the two catalogues it opens once.
#include "tpzckrsa.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "basetool/fixedtext.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/msgbox.h"
#include "guikit/guikit.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "ufmclnt/ufmlog.h"

namespace {

// Fetches message texts by number and shows, copies or logs them. FnOpenCatalogs sets the two
// handles that the other functions share: boxes and copies use the main catalogue, log entries the
// plug catalogue. All texts pass through text(), which fits them to kTextSize.
const char kSource[] = "tpzckrsa";
// A buffer given to FnGetCatMsg must have at least this size, since the function is not told the
// length.
constexpr int kTextSize = 352;
constexpr size_t kBoxChars = 349;

char* mainHandle = nullptr;
char* plugHandle = nullptr;
// Each flag is set only after its catalogue was opened, so FnCloseCatalogs can follow an
// incomplete start.
bool mainOpen = false;
bool plugOpen = false;

// The text of number; an informational text without its id and separator.
void text(const char* handle, const char* catalogue, int number, char* out, void* insert, bool dropInfoId) {
    char buffer[QRX_MSG_BUFFER_SIZE] = {};
    // Without an open handle the catalogue's name is passed instead.
    QRXGetMessage(handle != nullptr ? handle : catalogue, buffer, number, insert);
    const char* from = buffer;
    if (dropInfoId && std::strlen(buffer) >= 10 && buffer[7] == 'I') from += 10;
    CopyFixedText(out, kTextSize, from);
}

}  // namespace

short FnOpenCatalogs(void) {
    QRXFuncTrace ft("", "FnOpenCatalogs", kSource, __LINE__);
    if (!zov_open_catalog("msgcatmain.dll", &mainHandle)) return 12;
    mainOpen = true;
    if (!zov_open_catalog("msgcatplug.dll", &plugHandle)) return 12;
    plugOpen = true;
    return 0;
}

short FnCloseCatalogs(void) {
    QRXFuncTrace ft("", "FnCloseCatalogs", kSource, __LINE__);
    if (mainOpen && QRXCloseMessageCat(&mainHandle) != 0) return 12;
    if (plugOpen && QRXCloseMessageCat(&plugHandle) != 0) return 12;
    return 0;
}

void FnPostCatMsg(int kind, int number, void* insert) {
    QRXFuncTrace ft("", "FnPostCatMsg", kSource, __LINE__);
    char t[kTextSize];
    text(mainHandle, "msgcatmain.dll", number, t, insert, true);
    std::string box(t);
    if (box.size() > kBoxChars) box.resize(kBoxChars);
    if (kind == RSA_MSG_NOTE) gk_dm_note(box.c_str());
    else gk_dm_error(box.c_str());
}

void FnGetCatMsg(int number, char* out, void* insert) {
    QRXFuncTrace ft("", "FnGetCatMsg", kSource, __LINE__);
    text(mainHandle, "msgcatmain.dll", number, out, insert, true);
}

short FnLogCatMsg(int number, unsigned short level, const char* module, const char* function, short rc, short reason,
                  void* insert) {
    QRXFuncTrace ft("", "FnLogCatMsg", kSource, __LINE__);
    char t[kTextSize];
    // A logged text keeps its id, so an entry can be found by it.
    text(plugHandle, "msgcatplug.dll", number, t, insert, false);
    // A result other than 0 means the entry was not accepted: the operator sees message 4308 and
    // the application ends.
    if (QRXProgTrace("     ", level, module, function, "", rc, reason, kSource, __LINE__, t) == 0) return 0;
    char shown[kTextSize];
    FnGetCatMsg(4308, shown, const_cast<char*>(pLoggingBuf != nullptr ? pLoggingBuf : ""));
    gk_dm_error(shown);
    gk_app_destroy();
    return 12;
}
