// iccsetui whose second set of an order cannot be added, as a full or locked
// table would refuse it.
#include <dlfcn.h>

#include "icctabls/icctabls.h"

extern "C" long add_set(SETRECORD* record) {
    using Real = long (*)(SETRECORD*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "add_set"));
    static int calls = 0;
    if (++calls == 2) return -911;
    return real(record);
}
