// The print options record of the ZOV programs' printouts.
#include "guicommon/printopts.h"

ZovPrintOptions* zov_print_options_alloc() {
    auto* o = static_cast<ZovPrintOptions*>(gk_mem_zalloc(sizeof(ZovPrintOptions)));
    if (o == nullptr) return nullptr;
    for (int16_t& f : o->flags) f = 1;
    return o;
}

void zov_print_options_free(ZovPrintOptions* options) {
    if (options == nullptr) return;
    if (options->file != nullptr) std::fclose(options->file);
    gk_mem_free(options);
}
