// Preloaded into a program under test: adding a text that begins with
// $SLIST_FAIL_PREFIX to a string list fails as without memory; every other
// text goes to the kit's own function.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "guikit/slist.h"

GkSListElt* xvt_slist_add_at_elt(GkSList* list, GkSListElt* elt, const char* text, long data) {
    using Add = GkSListElt* (*)(GkSList*, GkSListElt*, const char*, long);
    static Add next = reinterpret_cast<Add>(dlsym(RTLD_NEXT, "_Z20xvt_slist_add_at_eltP7GkSListP10GkSListEltPKcl"));
    const char* prefix = std::getenv("SLIST_FAIL_PREFIX");
    if (prefix != nullptr && *prefix != '\0' && text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0)
        return nullptr;
    return next != nullptr ? next(list, elt, text, data) : nullptr;
}
