// qvunit NAME FROMQ TOQ: gets one message of FROMQ and puts two to TOQ, all
// under one unit of work that it never ends; prints "READY" and waits to be
// killed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "../qvtest.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    qvtest::Result r;
    const QVHCONN h = qvtest::connect(argv[1], &r);
    if (r.cc != QVCC_OK) return 1;
    const QVHOBJ in = qvtest::open(h, argv[2], QVOO_INPUT_SHARED);
    const QVHOBJ out = qvtest::open(h, argv[3], QVOO_OUTPUT);
    if (qvtest::get(h, in, QVGMO_SYNCPOINT).cc != QVCC_OK) return 1;
    if (qvtest::put(h, out, "uncommitted 1", QVPMO_SYNCPOINT).cc != QVCC_OK) return 1;
    if (qvtest::put(h, out, "uncommitted 2", QVPMO_SYNCPOINT).cc != QVCC_OK) return 1;
    std::printf("READY\n");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    pause();
    return 0;
}
