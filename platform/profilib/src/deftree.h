// The in-memory tree of a defaults file, its reader and its writer. The reader
// is a scanner with one character of look-ahead: blanks and line ends count
// only between double quotes, ";" starts a comment to the line end, and the few
// keywords are strict. The writer lays the tree out in the file's own layout.
#pragma once

#include <cstdio>
#include <list>
#include <string>

namespace profilib {

enum : int { DEF_KIND_KEY = 1, DEF_KIND_VALUE = 2 };

// Widths kept of the texts read; longer ones are cut (the rest is dropped).
constexpr size_t DEF_MAX_KEY = 30;
constexpr size_t DEF_MAX_VALUE = 80;
constexpr size_t DEF_MAX_LABEL = 30;

struct DefEntry {
    int kind = DEF_KIND_KEY;
    std::string text;             // a key's name or a value's text
    std::list<DefEntry> entries;  // a key's entries, in order
};

struct DefRoot {
    std::string label = "ZIBOL";  // the NAME label
    std::string path;             // the file the tree belongs to
    std::list<DefEntry> entries;  // the top-level keys
};

// Reads the whole file from its current position into root's entries (which it
// replaces; the label too when the file has a NAME entry). 0, or 8 with reason
// 802 (syntax error, reported in the trace or the diagnosis log with the line)
// or 801 (no memory). homeDir is the insert of the "D(EFAULTS) missing" entry.
int parseDefaults(std::FILE* file, DefRoot& root, const std::string& homeDir, int* reason);

// The whole file text of root, in the writer's layout ("\n" line ends).
std::string formatDefaults(const DefRoot& root);

}  // namespace profilib
