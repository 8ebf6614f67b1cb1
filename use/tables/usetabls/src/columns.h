// The column transfer that the families share: a fetched row as texts (a NULL
// as no value), the fixed fields of the records, and counts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace usetabls {

// A column's value as fetched: nullopt for NULL, a number in decimal.
using Column = std::optional<std::string>;

template <std::size_t N>
struct Row {
    std::array<Column, N> columns;
};

// Column position as a value.
inline int32_t readColumn(const rdx::Statement& st, int position, Column* value) {
    std::string text;
    int16_t indicator = 0;
    int32_t code = st.columnText(position, &text, &indicator);
    if (code != RDX_SQL_OK) return code;
    if (indicator < 0) value->reset();
    else *value = std::move(text);
    return RDX_SQL_OK;
}

// Every column of the current row, in order.
template <std::size_t N>
int32_t readColumns(const rdx::Statement& st, Row<N>* row) {
    int32_t code = RDX_SQL_OK;
    for (std::size_t c = 0; c < N && code == RDX_SQL_OK; ++c)
        code = readColumn(st, static_cast<int>(c + 1), &row->columns[c]);
    return code;
}

inline std::string withoutTrailingBlanks(std::string text) {
    std::size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

// The text of a record field: up to its first zero byte within width.
inline std::string_view fieldText(const char* field, std::size_t width) {
    return std::string_view(field, strnlen(field, width));
}

// A fixed field from a column: zero bytes, then the text up to the width (a
// shorter one is so terminated); a NULL leaves zero bytes.
inline void putField(char* field, std::size_t width, const Column& value) {
    std::memset(field, 0, width);
    if (value) std::memcpy(field, value->data(), value->size() < width ? value->size() : width);
}

// A small number from a column, or fallback for NULL.
inline int16_t numberOr(const Column& value, int16_t fallback) {
    return value ? static_cast<int16_t>(std::strtol(value->c_str(), nullptr, 10)) : fallback;
}

// A single-row count into *count: the count's SQL code.
inline int32_t countRows(const char* sql, short* count) {
    rdx::Statement st(sql);
    int32_t code = st.selectRow();
    if (code != RDX_SQL_OK) return code;
    int32_t n = 0;
    code = st.column(1, &n);
    if (code == RDX_SQL_OK) *count = static_cast<short>(n);
    return code;
}

}  // namespace usetabls
