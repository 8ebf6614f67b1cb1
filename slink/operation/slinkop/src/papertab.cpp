// The paper table of the paper table technology: 600 rows of a random and a
// response key (4 digits each). They are installation data in the file
// "qrxzovpt" of the instance directory, one row a line ("nnn rrrr ssss"),
// readable by the instance's group only; while the file is missing or not
// whole the built-in defaults serve, with a warning in the trace.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "loglibry/loglibry.h"
#include "rdx/instance.h"
#include "slinkop.h"

namespace {

constexpr int kRows = 600;

struct Table {
    int rand[kRows];
    int resp[kRows];
};

Table table;
bool loaded = false;

Table defaults() {
    Table t{};
    uint32_t x = 0x5A17C3E1u;
    for (int i = 0; i < kRows; ++i) {
        x = x * 1664525u + 1013904223u;
        t.rand[i] = static_cast<int>((x >> 8) % 10000);
        x = x * 1664525u + 1013904223u;
        t.resp[i] = static_cast<int>((x >> 8) % 10000);
    }
    return t;
}

bool readFile(Table* t) {
    std::string dir;
    if (rdx::instanceDirectory(&dir) != 0) return false;
    const int fd = open((dir + "/qrxzovpt").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    bool seen[kRows] = {};
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        int row = -1, rand = -1, resp = -1;
        char extra = 0;
        if (std::sscanf(line.c_str(), "%d %d %d %c", &row, &rand, &resp, &extra) != 3 || row < 0 || row >= kRows ||
            rand < 0 || rand > 9999 || resp < 0 || resp > 9999)
            return false;
        t->rand[row] = rand;
        t->resp[row] = resp;
        seen[row] = true;
    }
    for (bool s : seen)
        if (!s) return false;
    return true;
}

void load() {
    if (loaded) return;
    Table t{};
    if (readFile(&t)) {
        table = t;
    } else {
        table = defaults();
        QRXProgTrace("     ", 1, "slinkop", "paper_table_keys", "", 4, 0, __FILE__, __LINE__,
                     "The paper table of the installation is missing; the built-in table is used.");
    }
    loaded = true;
}

}  // namespace

int paper_table_keys(int row, int* rand, int* resp) {
    if (row < 0 || row >= kRows) return 8;
    load();
    *rand = table.rand[row];
    *resp = table.resp[row];
    return 0;
}

std::string paper_key_text(int key) {
    char text[16];
    std::snprintf(text, sizeof text, key > 999 ? "%d" : "0%3.3d", key);
    return text;
}
