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

constexpr int kRows = PAPER_TABLE_ROWS;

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
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0 && text.size() < 65536;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return parse_paper_table(text, t->rand, t->resp);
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

bool parse_paper_table(const std::string& text, int* rand, int* resp) {
    bool seen[kRows] = {};
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        int row = -1, r = -1, s = -1;
        char extra = 0;
        if (line.size() > 32 || std::sscanf(line.c_str(), "%3d %4d %4d %c", &row, &r, &s, &extra) != 3 || row < 0 ||
            row >= kRows || r < 0 || r > 9999 || s < 0 || s > 9999 || seen[row])
            return false;
        rand[row] = r;
        resp[row] = s;
        seen[row] = true;
    }
    for (bool s : seen)
        if (!s) return false;
    return true;
}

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
