// The program's print options and settings for its whole run: what the
// defaults file holds, or the defaults where an entry cannot be read.
#include <cstdlib>

#include "bkemain.h"
#include "guicommon/tpzcbgui.h"

print_opts_s* BkePrintOpts = nullptr;

namespace {

void printDefaults(print_opts_s* o) {
    o->rel_list_only = 0;
    o->preag = 0;
    o->bk_details = 1;
    o->with_address = 0;
    o->sort = 0;
    o->sort_key = 4;
    o->order = 1;
}

}  // namespace

int FnTakeProgramDefaults() {
    BkePrintOpts = static_cast<print_opts_s*>(std::calloc(1, sizeof(print_opts_s)));
    if (BkePrintOpts == nullptr) return 1;
    printDefaults(BkePrintOpts);
    int rc = FnReadPrintOpts(&BkePrintOpts);
    if (rc != 0) printDefaults(BkePrintOpts);
    if (rc > 4) FnPopupMsg(TPZ_MSG_ERROR, 4310, nullptr);
    BkeSettings = {1, 1, 0, 0};
    rc = FnReadSettings();
    if (rc != 0) BkeSettings = {1, 1, 0, 0};
    if (rc > 4) FnPopupMsg(TPZ_MSG_ERROR, 4310, nullptr);
    BkeRelayout = 1;
    return 0;
}

void FnFreeProgramDefaults() {
    std::free(BkePrintOpts);
    BkePrintOpts = nullptr;
}
