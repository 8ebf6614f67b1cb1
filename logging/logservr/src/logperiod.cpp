// The log period of the log and trace files: the period date, and the rename
// to ".save" of a file whose first record is older than it. Writers open and
// close the files for each record, so the next record after a rename simply
// starts the file anew.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "logservr.h"

namespace logservr {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
long daysFromCivil(long y, long m, long d) {
    y -= m <= 2 ? 1 : 0;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

long civilFromDays(long z) {
    z += 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    long d = doy - (153 * mp + 2) / 5 + 1;
    long m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2 ? 1 : 0;
    return y * 10000 + m * 100 + d;
}

// The first record's date of a log or trace file: bytes 14 to 23 of its
// first 33 bytes. False for a file without a whole first record.
bool firstRecordDate(FILE* file, long* date) {
    char head[33];
    if (fread(head, 1, sizeof head, file) < sizeof head) return false;
    std::string field(head + 14, 10);
    *date = strtol(field.c_str(), nullptr, 10);
    return true;
}

}  // namespace

long todayDate() {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    return (t.tm_year + 1900L) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
}

long logPeriodDate(long date, int days) {
    if (days < kDefaultLogPeriod) days = kDefaultLogPeriod;
    return civilFromDays(daysFromCivil(date / 10000, date / 100 % 100, date % 100) - days);
}

std::string logFileOf(const std::string& logDir, char letter) {
    switch (letter) {
        case 'A': return logDir + "Logs/" + "Base/qrxdiag.log";
        case 'B': return logDir + "Traces/" + "Base/qrxbase.trc";
        case 'C': return logDir + "Traces/" + "API/qrxapi.trc";
        case 'D': return logDir + "Traces/" + "QMGT/qrxqmgt.trc";
        case 'E': return logDir + "Traces/" + "Routing/qrxroute.trc";
        case 'F': return logDir + "Traces/" + "SWIFTLink/qrxswift.trc";
        case 'G': return logDir + "Traces/" + "ZBLLink/qrxzlink.trc";
        case 'H': return logDir + "Traces/" + "Custom/qrxcust.trc";
        case 'I': return logDir + "Traces/" + "ExpImp/qrxexpim.trc";
        default: return "";
    }
}

int checkLogPeriodForFile(const LogServer& server, char letter) {
    std::string path = logFileOf(server.logDir, letter);
    if (path.empty()) return 8;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        if (errno == ENOENT) return 0;
        logRecord("checkLogPeriodForFile", 8, errno, "Could not open log file %s to check for old entries. errno=%ld",
                  path.c_str(), static_cast<long>(errno));
        return 8;
    }
    long date = 0;
    bool dated = firstRecordDate(file, &date);
    fclose(file);
    // A file too short for its first record has only just begun.
    if (!dated || date >= server.periodDate) return 0;

    logRecord("checkLogPeriodForFile", 0, 0, "File %s: log period exceeded (%ld < %ld)", path.c_str(), date,
              server.periodDate);
    std::string save = path + ".save";
    remove(save.c_str());
    if (rename(path.c_str(), save.c_str()) != 0) {
        int error = errno;
        logRecord("checkLogPeriodForFile", 8, error, "Could not rename file %s to %s.", path.c_str(), save.c_str());
        return 8;
    }
    return 0;
}

}  // namespace logservr
