// Draws message reference numbers in a process of its own, as one request
// processor does: mrn_drawer <domain> <count> <output file>. Writes each MRN
// on a line of the file, then "DONE" to standard output; exits 1 with the
// failing call's codes on standard error.
#include <cstdio>
#include <cstdlib>

#include "qstoredb/qstore.h"
#include "rdx/connection.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mrn_drawer <domain> <count> <output file>\n");
        return 2;
    }
    const long count = std::strtol(argv[2], nullptr, 10);
    if (int32_t code = rdx::connect("QRXQMSGC"); code != 0) {
        std::fprintf(stderr, "connect: %d\n", code);
        return 1;
    }
    FILE* out = std::fopen(argv[3], "w");
    if (!out) {
        std::perror(argv[3]);
        return 1;
    }
    QMGTCA ca;
    qmgt_init_ca(ca, "DRAWER");
    for (long i = 0; i < count; ++i) {
        char mrn[17];
        int32_t rc = q_getmrn(argv[1], mrn, &ca);
        if (rc != 0) {
            std::fprintf(stderr, "q_getmrn %ld: rc=%d reason=%d sql=%d\n", i, rc, ca.reason, ca.sql_code);
            return 1;
        }
        std::fprintf(out, "%s\n", mrn);
    }
    if (std::fclose(out) != 0) return 1;
    std::printf("DONE\n");
    return rdx::connectReset() == 0 ? 0 : 1;
}
