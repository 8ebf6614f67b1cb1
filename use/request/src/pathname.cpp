// The log directory of the instance, where the RERID Avod processes keep their
// binary trace files.
#include "usereqs/pathname.h"

#include <cstdio>
#include <cstring>

#include "daemnapi/daemnapi.h"

int get_path_name(char* buffer) { return tpz_dir_name(QRXDQueryText(8), buffer); }

int tpz_dir_name(const char* dir, char* buffer) {
    buffer[0] = 0;
    if (!dir || !*dir) return 0;
    const size_t n = strnlen(dir, 254);
    std::snprintf(buffer, 256, "%.*s%s", static_cast<int>(n), dir, dir[n - 1] == '/' ? "" : "/");
    return 0;
}
