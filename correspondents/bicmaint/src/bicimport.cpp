// The import of a BIC directory file in steps of at most 101 records, each
// ending with a commit.
#include "bicimport.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

struct BicStatements {
    rdx::Statement del{"DELETE FROM QRXCORRR WHERE SADD = ?"};
    rdx::Statement insert{"INSERT INTO QRXCORRR (SADD, NICKNAME, FIN_INST, BRANCHINFO, CITY, SUBTYPE, VALUE_ADDED, "
                          "EXTRA_INFO, ADDRESS, LOCATION, COUNTRY, POB_NUMBER, POB_LOCATION, POB_COUNTRY, LAST_UPDATE) "
                          "VALUES (?, '', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (SADD) DO NOTHING"};
    rdx::Statement update{"UPDATE QRXCORRR SET FIN_INST = ?, BRANCHINFO = ?, CITY = ?, SUBTYPE = ?, VALUE_ADDED = ?, "
                          "EXTRA_INFO = ?, ADDRESS = ?, LOCATION = ?, COUNTRY = ?, POB_NUMBER = ?, POB_LOCATION = ?, "
                          "POB_COUNTRY = ?, LAST_UPDATE = ? WHERE SADD = ?"};
    // The BICs of a step's range that have their row: read in one statement
    // per step, so that a record of one of them goes straight to its update.
    rdx::Statement known{"SELECT SADD FROM QRXCORRR WHERE SADD BETWEEN ? AND ?"};
    std::set<std::string> existing;
    std::vector<char> records;  // the step's records, read ahead
};

namespace {

struct FieldAt {
    std::size_t offset, length;
};
// Name, branch, city, subtype, value added, extra, address, location,
// country, POB number, POB location, POB country.
const FieldAt kFields[] = {{14, 105}, {119, 70}, {189, 35}, {224, 4},   {228, 60},  {288, 35},
                           {323, 140}, {463, 105}, {568, 70}, {638, 35}, {673, 105}, {778, 70}};

std::string rtrim(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The BIC compared over the literal's own length is above it.
bool above(const std::string& bic, const std::string& literal) { return bic.compare(0, literal.size(), literal) > 0; }

std::string lastUpdate() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char text[80];  // room for any int: the compiler does not know the fields' ranges
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dBIC     ", t.tm_year % 100, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

void line(BicImport* im, const char* action, const std::string& bic, const std::string& text) {
    if (im->report != nullptr) ReportLine(im->report, action, bic.c_str(), text);
}

}  // namespace

int BicCheckFile(BicImport* im, int* error) {
    *error = 0;
    struct stat st {};
    if (::stat(im->path.c_str(), &st) != 0) {
        *error = errno;
        return 3532;
    }
    if (st.st_size == 0) return 3539;
    if (st.st_size % static_cast<off_t>(kBicRecordBytes) != 0) return 3510;
    std::FILE* f = std::fopen(im->path.c_str(), "rb");
    if (f == nullptr) {
        *error = errno;
        return 3509;
    }
    char head[14];
    int rc = 0;
    if (std::fread(head, 1, sizeof head, f) != sizeof head) {
        rc = 3534;
    } else if (std::memcmp(head, "FI", 2) != 0) {
        rc = 3535;
    } else {
        im->firstBic.assign(head + 3, 11);
        if (std::fseek(f, -static_cast<long>(kBicRecordBytes), SEEK_END) != 0 ||
            std::fread(head, 1, sizeof head, f) != sizeof head)
            rc = 3534;
        else if (std::memcmp(head, "FI", 2) != 0)
            rc = 3535;
        else {
            im->lastBic.assign(head + 3, 11);
            im->records = static_cast<long>(st.st_size / static_cast<off_t>(kBicRecordBytes));
        }
    }
    if (rc == 3534) *error = errno;
    std::fclose(f);
    return rc;
}

int BicCheckLiterals(const BicImport& im) {
    for (const std::string& l : im.literals)
        if (!above(l, im.lastBic.substr(0, l.size())) && l.compare(im.firstBic.substr(0, l.size())) >= 0) return 0;
    return 3502;
}

std::string BicNormalise(const std::string& text) {
    std::string out;
    bool blank = true;  // drops the leading ones
    for (char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\x03';
        if (space) {
            if (!blank) out += ' ';
            blank = true;
        } else {
            out += c;
            blank = false;
        }
    }
    return out;
}

std::string BicReflow(const std::string& text, bool* whole) {
    std::string result;
    std::size_t start = 0, window = 35;
    for (int pass = 0; pass < 4; ++pass) {
        // The last blank or the end of the text in start .. start + window.
        std::size_t cut = std::string::npos;
        for (std::size_t p = start; p <= start + window && p <= text.size(); ++p)
            if (p == text.size() || text[p] == ' ') cut = p;
        if (cut == std::string::npos || cut == 0) cut = window - 1;
        if (cut <= start || cut > text.size()) break;
        std::string piece = text.substr(start, cut - start);
        if (piece.size() < window - 1) piece.append(window - 1 - piece.size(), ' ');
        result += piece;
        start = cut;
        window = 36;
    }
    *whole = start >= text.size();
    return result;
}

std::string BicFlowField(const std::string& field, std::size_t width) {
    const std::string normal = BicNormalise(rtrim(field));
    bool whole = false;
    const std::string flowed = BicReflow(normal, &whole);
    // Only pieces that hold every word replace the text.
    return rtrim(whole && flowed.size() < width ? flowed : normal);
}

int BicImportRecord(BicImport* im, const char* record) {
    if (std::memcmp(record, "FI", 2) != 0) return -1;
    if (!im->statements) im->statements = std::make_shared<BicStatements>();
    BicStatements& st = *im->statements;
    const std::string bic(record + 3, 11);
    if (im->command == CMD_IMPORT_SELECTIVE) {
        bool beyond = true, taken = false;
        for (const std::string& l : im->literals) {
            beyond = beyond && above(bic, l);
            taken = taken || bic.compare(0, l.size(), l) == 0;
        }
        if (beyond) return 1;
        if (!taken) return 0;
    }
    if (record[2] == 'D') {
        if (!im->autodelete) {
            line(im, "IGNORED   ", bic, "Record marked as deleted, but autodelete option is off");
            return 0;
        }
        rdx::Statement& del = st.del;
        del.bindVarchar(1, bic);
        const int32_t rc = del.execute();
        if (rc == 0) {
            ++im->deleted;
            line(im, "DELETED   ", bic, "Record deleted from Correspondent database");
        } else if (rc == RDX_SQL_NOT_FOUND) {
            line(im, "IGNORED   ", bic, "Marked for deletion, but not found in the database");
        } else {
            return rc;
        }
        return 0;
    }
    std::string v[12];
    for (int i = 0; i < 12; ++i) v[i] = rtrim(std::string(record + kFields[i].offset, kFields[i].length));
    v[0] = BicFlowField(v[0], 105);
    v[6] = BicFlowField(v[6], 140);
    const std::string stamp = lastUpdate();
    // A new BIC is inserted; one that has its row updates it. The rows of the
    // step's BICs were read before the step, so a known one goes straight to
    // its update; an insert that finds the row after all inserts nothing
    // (+100) and updates it, and an update whose row went meanwhile inserts.
    auto insert = [&]() {
        rdx::Statement& ins = st.insert;
        ins.bindVarchar(1, bic);
        for (int i = 0; i < 12; ++i) ins.bindVarchar(i + 2, v[i]);
        ins.bindVarchar(14, stamp);
        return ins.execute();
    };
    auto added = [&]() {
        ++im->added;
        line(im, "ADDED     ", bic, v[0]);
        return 0;
    };
    const bool known = st.existing.count(bic) > 0;
    int32_t rc = 0;
    if (!known) {
        rc = insert();
        if (rc == 0) return added();
        if (rc != RDX_SQL_NOT_FOUND && rc != RDX_SQL_DUPLICATE_KEY) return rc;
    }
    rdx::Statement& update = st.update;
    for (int i = 0; i < 12; ++i) update.bindVarchar(i + 1, v[i]);
    update.bindVarchar(13, stamp);
    update.bindVarchar(14, bic);
    rc = update.execute();
    if (rc == RDX_SQL_NOT_FOUND && known) {
        rc = insert();
        if (rc == 0) return added();
    }
    if (rc != 0) return rc;
    ++im->modified;
    line(im, "MODIFIED  ", bic, v[0]);
    return 0;
}

namespace {

// Reads the step's records ahead and the rows their BICs have: the records
// read, with readError set when the file failed after them.
std::size_t readStep(BicImport* im, bool* readError) {
    BicStatements& st = *im->statements;
    st.records.resize(static_cast<std::size_t>(kBicStepRecords) * kBicRecordBytes);
    std::size_t count = 0;
    *readError = false;
    std::string low, high;
    while (count < static_cast<std::size_t>(kBicStepRecords) && im->file != nullptr) {
        char* record = st.records.data() + count * kBicRecordBytes;
        const std::size_t n = std::fread(record, 1, kBicRecordBytes, im->file);
        if (n == 0 && std::ferror(im->file)) {
            im->error = errno;
            *readError = true;
            break;
        }
        if (n < kBicRecordBytes) break;
        ++count;
        if (std::memcmp(record, "FI", 2) != 0) continue;
        const std::string bic(record + 3, 11);
        if (low.empty() || bic < low) low = bic;
        if (high.empty() || bic > high) high = bic;
    }
    st.existing.clear();
    if (!low.empty()) {
        // A failing read leaves the set empty: every record then tries its insert first.
        st.known.bindVarchar(1, low).bindVarchar(2, high);
        if (st.known.open() == 0) {
            std::string bic;
            while (st.known.fetch() == 0)
                if (st.known.columnText(1, &bic) == 0) st.existing.insert(rtrim(bic));
            st.known.close();
        }
    }
    return count;
}

}  // namespace

BicStep BicImportStep(BicImport* im, int* message) {
    *message = 0;
    int done = 0;
    BicStep result = BicStep::More;
    if (!im->statements) im->statements = std::make_shared<BicStatements>();
    rdx::current().beginWrite();
    bool readError = false;
    const std::size_t count = readStep(im, &readError);
    for (std::size_t next = 0;; ++next) {
        if (next == count) {
            if (readError) {
                *message = 3534;
                result = BicStep::Failed;
            } else if (count < static_cast<std::size_t>(kBicStepRecords)) {
                result = BicStep::Ended;
            }
            break;
        }
        const int rc = BicImportRecord(im, im->statements->records.data() + next * kBicRecordBytes);
        if (rc == 0) {
            ++im->position;
            ++done;
            continue;
        }
        if (rc == 1) {
            result = BicStep::Ended;
        } else {
            im->error = rc;
            *message = 3511;
            result = BicStep::Failed;
        }
        break;
    }
    if (result == BicStep::Failed) {
        // The failing record's own change is not kept; those before it are.
        im->failed = true;
        im->stopped = true;
    }
    if (int32_t rc = rdx::current().commit(); rc != 0 && result != BicStep::Failed) {
        im->error = rc;
        *message = 3511;
        im->failed = im->stopped = true;
        result = BicStep::Failed;
    }
    if (result == BicStep::More && im->position >= im->records) result = BicStep::Ended;
    return result;
}

ReportSummary BicImportSummary(const BicImport& im) {
    ReportSummary s;
    s.stopped = im.stopped;
    s.lowestBic = im.firstBic;
    s.highestBic = im.lastBic;
    s.added = im.added;
    s.modified = im.modified;
    s.deleted = im.deleted;
    s.total = im.records;
    return s;
}
