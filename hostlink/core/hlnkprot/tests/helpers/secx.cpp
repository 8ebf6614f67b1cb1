// A security user exit for the P2 tests: it appends "function <f> code <c>"
// for every call to the file $SECX_LOG, fails the function named by
// $SECX_FAIL with return code 33 and warns (result 4) on the function named
// by $SECX_WARN.
#include <cstdio>
#include <cstdlib>

#include "hlnkprot/ozwp2o.h"

extern "C" void secx(SX_PARM_AREA* parm, SX_BODY_AREA* body, int32_t* result) {
    if (const char* log = std::getenv("SECX_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "function %u code %u\n", parm->function, body->code);
            std::fclose(f);
        }
    }
    const char* fail = std::getenv("SECX_FAIL");
    if (fail != nullptr && std::atoi(fail) == parm->function) {
        parm->rc = 33;
        parm->rcText = "refused by the test exit";
        *result = 8;
        return;
    }
    const char* warn = std::getenv("SECX_WARN");
    if (warn != nullptr && std::atoi(warn) == parm->function) {
        parm->rc = 4;
        parm->rs = 7;
        parm->rcText = "key about to expire";
        *result = 4;
        return;
    }
    *result = 0;
}
