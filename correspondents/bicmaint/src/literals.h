// The literals file of a user: named groups of BIC beginnings ("literals").
// A group is its name (12 bytes, zero-filled), the number n of its literals
// (16 bits, little-endian) and n literals of 11 bytes each, zero-filled; the
// file is the groups one after the other, without a header.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr std::size_t kLitNameBytes = 12;
constexpr std::size_t kLitHeaderBytes = 14;
constexpr std::size_t kLitBytes = 11;

struct LitGroup {
    std::string name;
    std::vector<std::string> literals;  // in file order
    std::size_t offset = 0;             // of its header in the file
    std::size_t size = 0;               // its bytes in the file (header and literals present)
    bool complete = true;               // all n literals are in the file
};

// The groups of the file's bytes, in file order. A header cut by the end of
// the file ends the list; a group whose literals the end cuts is listed with
// complete false and the literals that are whole.
std::vector<LitGroup> LitParse(const std::string& bytes);

// The bytes of a group of this name and these literals.
std::string LitEncode(const std::string& name, const std::vector<std::string>& literals);

// Sorts literals for a selective import or delete: neighbours change places
// when the first is greater in byte order and neither begins with the other,
// until a pass changes nothing.
void LitSort(std::vector<std::string>* literals);

// Whether c may stand at position i (from 0) of a literal: letters in the
// first six, letters and digits after them, at most 11.
bool LitCharAllowed(std::size_t i, char c);

// The file of path: 0 and its bytes (empty for a missing file), else errno.
int LitReadFile(const std::string& path, std::string* bytes);
// Appends bytes to path (created when missing): 0 or errno.
int LitAppendFile(const std::string& path, const std::string& bytes);
// Replaces the file's content by bytes through a new file renamed over it,
// so that a crash leaves either the old file or the new one: 0 or errno.
int LitRewriteFile(const std::string& path, const std::string& bytes);
