// A message-type library for the binding's tests: its queries hand out a list
// that counts its frees, GXTQueryFilterMT answers 3 when the first filter is
// "bad", and it has no GXTQueryFINMT and no GXTFreeMTList.
#include <cstring>

struct APPLLIST {
    int magic;
};
struct MTLIST {
    int magic;
};

namespace {
APPLLIST theAppl{4711};
MTLIST theMt{815};
}  // namespace

extern "C" {
int fakeFrees = 0;

long GXTQueryAllMT(APPLLIST** list) {
    *list = &theAppl;
    return 0;
}
long GXTQueryFilterMT(char* f1, char*, char*, MTLIST** list) {
    if (f1 && std::strcmp(f1, "bad") == 0) return 3;
    *list = &theMt;
    return 0;
}
long GXTFreeApplList(APPLLIST* list) {
    if (list == &theAppl) ++fakeFrees;
    return 0;
}
}
