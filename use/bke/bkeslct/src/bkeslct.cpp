// The library's exports: each call makes its own application object, works
// and copies the statement out. The saved "SELECT_STMT" is written for the
// dialogs but never handed out: a statement read from a file the user can
// edit would decide the SQL run against the control database, so every
// returned text is rebuilt from the saved choices.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bkeslct/bkeslct.h"

namespace {

char* copyOf(const std::string& text) {
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

}  // namespace

CIncludeDialog2App::CIncludeDialog2App(const char* ownKma, void* reservedArg, unsigned char* flag, int32_t days)
    : resultFlag(flag), reserved(reservedArg), extraDays(days), ownKmaText(ownKma ? ownKma : ""), now(time(nullptr)) {}

bool CIncludeDialog2App::InitInstance() {
    appName = "bkeslct";
    const char* path = std::getenv("QRX_PATH");
    helpPath = std::string(path ? path : "") + "/help/qrx2huse.chm";
    if (helpPath.size() > 255) helpPath.clear();
    return true;
}

void CIncludeDialog2App::RebuildStmt() {
    LoadProfile();
    joinIndex[0] = joinWord[0].rfind("or", 0) == 0 ? 1 : 0;
    joinIndex[1] = joinWord[1].rfind("or", 0) == 0 ? 1 : 0;
    for (int i = 0; i < 3; ++i) condIndex[i] = FindCondition(condName[i]);
    statement = BuildIncludeStmt();
    if (resultFlag) *resultFlag = 1;
}

extern "C" char* StartIncludeDialog(const char* ownKma, void* reserved, unsigned char* flag, int32_t extraDays) {
    CIncludeDialog2App app(ownKma, reserved, flag, extraDays);
    app.InitInstance();
    app.StartDialog();
    return copyOf(app.GetStmt());
}

extern "C" char* GetIncludeStmt(const char* ownKma, void* reserved, unsigned char* flag, int32_t extraDays) {
    CIncludeDialog2App app(ownKma, reserved, flag, extraDays);
    app.InitInstance();
    app.RebuildStmt();
    return copyOf(app.GetStmt());
}

extern "C" void FreeIncludeStmt(char* text) { std::free(text); }
