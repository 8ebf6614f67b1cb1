// The transaction program starter's reading of one allocate, with its source
// compiled in. No program is started: the start is checked and recorded.
#include <spawn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int recordSpawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                char* const argv[], char* const envp[]) {
    // The program of the table entry, by an absolute path, as its own first argument.
    if (!path || path[0] != '/' || std::strcmp(path, argv[0]) != 0) std::abort();
    int conversations = 0;
    for (char* const* e = envp; *e; ++e)
        if (std::strncmp(*e, "QRX_CPIC_CONV_FD=", 17) == 0) {
            if (std::strcmp(*e, "QRX_CPIC_CONV_FD=3") != 0) std::abort();
            ++conversations;
        }
    if (conversations != 1) std::abort();
    *pid = 1;
    return 0;
}

}  // namespace

#define posix_spawn recordSpawn
#define main cpictpst_main
#include "../../standins/cpic/tpstarter/cpictpst.cpp"
#undef main
#undef posix_spawn

void fuzzServe(int conn, const std::string& table) { serve(conn, table); }
