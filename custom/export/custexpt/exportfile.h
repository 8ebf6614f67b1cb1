// The layout that every exported customization file shares: the banner, the
// table headers, keyword lines, group openings and closings at the nesting
// level, End comments, the component end and the trailer. Lines are written
// with line feeds only; the import reads them as the export wrote them.
#pragma once

#include <cstdio>
#include <string>

class ExportFile {
public:
    explicit ExportFile(FILE* file) : file_(file) {}

    // The banner with the date line and the component's header lines.
    void banner(const std::string& date, const char* headerLines);
    // The header of a table; the level becomes 1.
    void tableHeader(const char* table);
    // "\n", 5L + 1 blanks, keyword = "value" (the value as stored, unescaped).
    void keyword(const char* keyword, const std::string& value);
    // "\n", 5L + 1 blanks, name  =  (; the level goes up by one.
    void open(const std::string& name);
    // The level goes down by one (not below 0), then "\n", 5L + 1 blanks, ")\n;".
    void close();
    // 5L blanks, "End ", text, "\n;": on the ";" line behind a closing.
    void endComment(const std::string& text);
    // "\n; End " and the component's words.
    void componentEnd(const char* words);
    void trailer();
    // Text as it stands.
    void put(const std::string& text);
    // 5L blanks.
    std::string indent() const { return std::string(5 * static_cast<size_t>(level_), ' '); }
    int level() const { return level_; }
    // True when every write so far reached the file.
    bool good() const { return !ferror(file_); }

private:
    FILE* file_;
    int level_ = 0;
};
