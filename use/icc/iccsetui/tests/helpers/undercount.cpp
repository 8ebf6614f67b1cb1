// iccsetui as it runs when another program orders a set between
// the count of the set rows and the walk over them: the count it gets
// is one below the rows that the walk then finds.
#include <dlfcn.h>

extern "C" long get_icc_set_count(short* count) {
    using Real = long (*)(short*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "get_icc_set_count"));
    const long sql = real(count);
    if (sql == 0 && *count > 0) --*count;
    return sql;
}
