// The currency file load of the installation: one stored currency record per
// line of "currency.txt", each checked, looked up and inserted with its own
// commit. The first bad line ends the load; the lines before it stay loaded.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "currydb/currrec.h"
#include "fill.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace fill {

namespace {

const char* const kCurrencyFile = "currency.txt";
// Longest piece of a line handled as one line.
constexpr int kLinePiece = 150;

// The parse position in a line: a text field takes up to its width of
// characters, blanks included, and stops at the end of the line.
struct Cursor {
    const char* p;
    const char* end;
    void skipOneBlank() {
        if (p < end && *p == ' ') ++p;
    }
    void take(char* field, std::size_t width) {
        std::size_t n = 0;
        while (n < width && p < end) field[n++] = *p++;
    }
};

bool skipped(const char* line) {
    unsigned char first = static_cast<unsigned char>(line[0]);
    if (first == '*' || first == '\n' || first == '\f' || first == 0x1A) return true;
    for (const char* c = line; *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\n') return false;
    return true;
}

bool hasVisible(const char* field, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        if (field[i] != '\0' && field[i] != ' ' && field[i] != '\t' && field[i] != '\n') return true;
    return false;
}

void setInsertionStamp(QRXCURRREC* rec) {
    std::time_t now = std::time(nullptr);
    struct tm t{};
    gmtime_r(&now, &t);
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%c%02d%c%02d%c%02d", static_cast<char>('0' + t.tm_year / 100), t.tm_year % 100, 0,
                  (t.tm_mon + 1) % 100, 0, t.tm_mday % 100);
    std::snprintf(time, sizeof time, "%02d%c%02d%c%02d", t.tm_hour % 100, 0, t.tm_min % 100, 0, t.tm_sec % 100);
    std::memcpy(rec->insertDate, date, 9);  // the zero after the day comes from the record
    std::memcpy(rec->insertTime, time, 8);
}

// Looks the code up (only "no row" lets it through) and inserts it, in the
// fill's unit of work. False for a DBM error.
bool storeCurrency(const char (&key)[4], const QRXCURRREC& rec) {
    rdx::Statement lookup("SELECT CURRCODE FROM QRXCCURR WHERE CURRCODE = ?");
    int32_t code = lookup.bindChar(1, key, 3).selectRow();
    if (code != RDX_SQL_NOT_FOUND) return false;
    QRXCURRREC stored = rec;
    setInsertionStamp(&stored);
    rdx::Statement insert("INSERT INTO QRXCCURR (CURRCODE, CURRDATA) VALUES (?, ?)");
    code = insert.bindChar(1, key, 3).bindBlob(2, &stored, sizeof stored).execute();
    return code == RDX_SQL_OK;
}

}  // namespace

bool loadCurrencyFile(const std::string& prefix) {
    std::string path;
    FILE* file = buildPath(prefix, kCurrencyFile, &path) ? std::fopen(path.c_str(), "r") : nullptr;
    if (!file) {
        std::printf("\nCannot open file %s", (prefix + kCurrencyFile).c_str());
        return false;
    }
    const char* name = path.c_str();
    char line[kLinePiece + 1];
    int number = 0;
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, file)) {
        ++number;
        // The files were written on systems whose text files end lines with
        // CR LF, which their C library read as LF alone.
        std::size_t length = std::strlen(line);
        if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
            line[length - 2] = '\n';
            line[--length] = '\0';
        }
        if (skipped(line)) continue;
        if (line[0] == '-') {
            std::printf("\nCannot delete country code in line %d in file %s", number, name);
            ok = false;
            break;
        }
        if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';

        QRXCURRREC rec{};
        Cursor c{line, line + length};
        c.skipOneBlank();
        c.take(rec.countryCode, sizeof rec.countryCode);
        c.skipOneBlank();
        c.take(&rec.currencyLetter, 1);
        c.skipOneBlank();
        c.take(rec.name, 35);
        c.skipOneBlank();
        c.take(rec.text1, sizeof rec.text1);
        c.skipOneBlank();
        c.take(&rec.fractionDigits, 1);
        c.skipOneBlank();
        c.take(&rec.oneChar, 1);
        c.skipOneBlank();
        c.take(rec.text2, sizeof rec.text2);
        c.skipOneBlank();
        c.take(rec.text3, sizeof rec.text3);

        if (!hasVisible(rec.countryCode, sizeof rec.countryCode)) {
            std::printf("\n'Country code' error occured in line %d in file %s", number, name);
            ok = false;
        } else if (std::isspace(static_cast<unsigned char>(rec.currencyLetter))) {
            std::printf("\n'Currency' error occured in line %d in file %s", number, name);
            ok = false;
        } else if (rec.fractionDigits < '0' || rec.fractionDigits > '6') {
            std::printf("\n'Format' error occured in line %d in file %s", number, name);
            ok = false;
        } else {
            char key[4] = {rec.countryCode[0], rec.countryCode[1], rec.currencyLetter, '\0'};
            for (int i = 0; i < 3; ++i)
                if (key[i] == '\0') key[i] = ' ';
            if (!storeCurrency(key, rec)) {
                std::printf("\nDBM error occured in line %d in file %s", number, name);
                ok = false;
            }
        }
    }
    std::fclose(file);
    return ok;
}

}  // namespace fill
