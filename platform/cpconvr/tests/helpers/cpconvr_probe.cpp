// Prints the code pages a fresh process finds ("ascii=<page> ebcdic=<page>", "-"
// for none), so that tests can vary the environment per process despite the caches.
#include <cstdio>

#include "cpconvr/codepage.h"

int main() {
    const char* a = qrxCnvt_GetASCIICodePage();
    const char* e = qrxCnvt_GetEBCDICCodePage();
    printf("ascii=%s ebcdic=%s\n", a ? a : "-", e ? e : "-");
    return 0;
}
