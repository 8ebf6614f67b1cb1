// certadmn as it runs when another workstation inserts a certificate between
// the count of the certificate rows and the walk over them: the count it gets
// is one below the rows that the walk then finds.
#include <dlfcn.h>

extern "C" long get_cv_count(short* count) {
    using Real = long (*)(short*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "get_cv_count"));
    const long sql = real(count);
    if (sql == 0 && *count > 0) --*count;
    return sql;
}
