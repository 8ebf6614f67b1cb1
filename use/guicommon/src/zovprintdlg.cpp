// The print and file buttons of the ZOV programs' print dialogs.
#include "guicommon/zovprintdlg.h"

#include <cstdio>

#include "guicommon/catmsg.h"
#include "prtlibry/prtlibry.h"

void zov_print_to_printer(GkWin dialog, ZovPrintOptions* o, const std::string& home, ZovPrintWriter write,
                          const ZovPrintTexts& t) {
    std::string path;
    o->file = zov_print_work_file(home, 0600, &path);
    if (o->file == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4023, const_cast<char*>(home.c_str()));
        return;
    }
    if (write(o) == 1 && p_file_to_printer(path.c_str(), nullptr, "r") == 0) {
        FnPostCatMsg(CAT_MSG_NOTE, t.printed, nullptr);
        gk_vobj_destroy(dialog);
        return;
    }
    // A work file that was not printed is of no use to anyone.
    std::remove(path.c_str());
    FnPostCatMsg(CAT_MSG_ERROR, t.failed, nullptr);
}

void zov_print_to_file(GkWin dialog, ZovPrintOptions* o, const std::string& home, ZovPrintWriter write,
                       const ZovPrintTexts& t) {
    char dir[1024] = {}, name[256] = {};
    const int rc = gk_dm_file_open("Select print file...", home.c_str(), dir, sizeof dir, name, sizeof name);
    if (rc == GK_FILE_CANCEL) return;
    if (rc != GK_FILE_OK) {
        FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
        return;
    }
    const std::string path = zov_print_join(dir, name);
    if (std::FILE* exists = std::fopen(path.c_str(), "r")) {
        std::fclose(exists);
        char text[400] = {};
        FnGetCatMsg(t.fileExists, text, const_cast<char*>(path.c_str()));
        if (gk_dm_ask("Yes", "No", nullptr, text) != 0) return;
    }
    o->file = zov_print_open_chosen(path, 0666);
    if (o->file == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, t.cannotOpen, const_cast<char*>(path.c_str()));
        return;
    }
    if (write(o) == 1) {
        FnPostCatMsg(CAT_MSG_NOTE, t.printed, nullptr);
        gk_vobj_destroy(dialog);
    } else {
        FnPostCatMsg(CAT_MSG_ERROR, t.failed, nullptr);
    }
}
