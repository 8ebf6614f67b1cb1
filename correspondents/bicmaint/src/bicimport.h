// The import of a BIC directory file: fixed records of 848 bytes, sorted by
// BIC, each one a record to keep (inserted, or updating the row of its BIC)
// or a record to delete. The import runs in steps of at most 101 records,
// each ending with a commit; a step is a plain function, so that the program
// runs it on its timer and a benchmark without one.
#pragma once

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "protocol.h"

struct BicStatements;

constexpr std::size_t kBicRecordBytes = 848;
constexpr int kBicStepRecords = 101;

struct BicImport {
    int command = CMD_IMPORT_ALL;
    std::string path;
    long records = 0;
    std::string firstBic, lastBic;
    std::vector<std::string> literals;  // of a selective import, sorted
    bool autodelete = false;
    Report* report = nullptr;
    std::FILE* file = nullptr;
    long position = 0, added = 0, modified = 0, deleted = 0;
    std::time_t start = 0;
    bool stopped = false;   // by Stop, or after a failure
    bool failed = false;
    int error = 0;          // errno of a read error
    std::shared_ptr<BicStatements> statements;  // prepared once per import
};

// Why the file cannot be imported: 0, or the message number (3532 size
// unknown, 3539 empty, 3510 not whole records, 3509 not openable, 3534 read
// or positioning error, 3535 first or last record not "FI"); error receives
// errno where one applies. Fills records, firstBic and lastBic.
int BicCheckFile(BicImport* import, int* error);
// A selective import needs a literal (compared over its own length) within
// the file's first and last BIC: 0 or 3502.
int BicCheckLiterals(const BicImport& import);

// Runs of blanks, tabs, line feeds and end-of-text characters become one
// blank; leading ones go.
std::string BicNormalise(const std::string& text);
// The text in display lines of 35 characters (at most 4 pieces, cut at
// blanks); whole is false when the pieces do not hold the whole text.
std::string BicReflow(const std::string& text, bool* whole);
// The stored form of a name or address field of width characters.
std::string BicFlowField(const std::string& field, std::size_t width);

// One record: 0 processed (also skipped by the literals), 1 beyond every
// literal (nothing later can match), -1 not an "FI" record, else the SQL code.
int BicImportRecord(BicImport* import, const char* record);

enum class BicStep { More, Ended, Failed };
// Up to 101 records and the commit: More when the step ended after its 101
// records, Ended at the end of the file or after a literal's end, Failed
// after a read or database error (the message number into *message).
BicStep BicImportStep(BicImport* import, int* message);

// The summary of the import for the report.
ReportSummary BicImportSummary(const BicImport& import);
