// The shared pieces of the chip card table library (icc.h).
#include <cstdlib>
#include <cstring>

#include "cpconvr/strhelp.h"
#include "icc.h"
#include "rdx/connection.h"

namespace icc {

std::string_view fieldText(const char* field, std::size_t size) {
    return std::string_view(field, strnlen(field, size));
}

std::string cut(std::string value) {
    std::size_t end = value.find_last_not_of(' ');
    value.resize(end == std::string::npos ? 0 : end + 1);
    return value;
}

void putText(char* field, std::size_t size, const std::string& value, bool cutBlanks) {
    const std::string text = cutBlanks ? cut(value) : value;
    stccpy(field, text.c_str(), static_cast<int>(size));
}

int32_t newStamp(Stamp& stamp) { return rdx::nextTimestamp(kDatabase, stamp); }

long commitEnd(int32_t code) {
    int32_t committed = rdx::current().commit();
    return code == RDX_SQL_OK ? committed : code;
}

long allOrNothing(int32_t code) {
    rdx::Connection connection = rdx::current();
    if (code == RDX_SQL_OK) return connection.commit();
    connection.rollback();
    return code;
}

long commitKeep(int32_t code) {
    rdx::current().commit();
    return code;
}

void copySqlca(icc_sqlca* area) {
    const sqlca& ca = rdx::lastSqlca();
    std::memset(area, 0, sizeof *area);
    std::memcpy(area->sqlcaid, "SQLCA   ", 8);
    area->sqlcabc = static_cast<int32_t>(sizeof *area);
    area->sqlcode = ca.sqlcode;
    std::size_t detail = strnlen(ca.sqlerrmc, sizeof area->sqlerrmc);
    std::memcpy(area->sqlerrmc, ca.sqlerrmc, detail);
    area->sqlerrml = static_cast<int16_t>(detail);
    std::memcpy(area->sqlerrp, "RDX01000", 8);
    area->sqlerrd[2] = static_cast<int32_t>(ca.rowCount);
    std::memset(area->sqlwarn, ' ', sizeof area->sqlwarn);
    std::size_t state = strnlen(ca.sqlstate, sizeof area->sqlstate);
    std::memset(area->sqlstate, ' ', sizeof area->sqlstate);
    std::memcpy(area->sqlstate, ca.sqlstate, state);
}

int32_t rowTexts(const rdx::Statement& statement, std::vector<std::string>* values) {
    values->assign(static_cast<std::size_t>(statement.columnCount()), std::string());
    for (int c = 1; c <= statement.columnCount(); ++c) {
        int16_t indicator = 0;
        int32_t code = statement.columnText(c, &(*values)[c - 1], &indicator);
        if (code != RDX_SQL_OK) return code;
    }
    return RDX_SQL_OK;
}

int32_t Walk::open() {
    if (open_) return RDX_SQL_CURSOR_ALREADY_OPEN;
    rows_.clear();
    int32_t code = statement_.open();
    while (code == RDX_SQL_OK && (code = statement_.fetch()) == RDX_SQL_OK) {
        std::vector<std::string> row;
        code = rowTexts(statement_, &row);
        if (code == RDX_SQL_OK) rows_.push_back(std::move(row));
    }
    if (statement_.isOpen()) statement_.close();
    if (code != RDX_SQL_NOT_FOUND) {
        rows_.clear();
        return code;
    }
    open_ = true;
    return RDX_SQL_OK;
}

int32_t Walk::fetch() {
    if (!open_) return RDX_SQL_CURSOR_NOT_OPEN;
    if (rows_.empty()) return RDX_SQL_NOT_FOUND;
    current_ = std::move(rows_.front());
    rows_.pop_front();
    return RDX_SQL_OK;
}

int32_t Walk::close() {
    if (!open_) return RDX_SQL_CURSOR_NOT_OPEN;
    open_ = false;
    rows_.clear();
    return RDX_SQL_OK;
}

const std::string& Walk::value(int column) const {
    static const std::string none;
    if (column < 1 || static_cast<std::size_t>(column) > current_.size()) return none;
    return current_[column - 1];
}

int16_t Walk::number(int column) const {
    return static_cast<int16_t>(std::strtol(value(column).c_str(), nullptr, 10));
}

int32_t count(rdx::Statement& statement, short* out) {
    int32_t code = statement.selectRow();
    if (code != RDX_SQL_OK) return code;
    int32_t n = 0;
    code = statement.column(1, &n);
    if (code == RDX_SQL_OK) *out = static_cast<short>(n);
    return code;
}

}  // namespace icc
