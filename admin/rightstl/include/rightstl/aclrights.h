// The rights letters of the file rights tools on POSIX access control lists,
// shared by rightstl and rightchk.
//
// An entry's rights are one byte: bit 0 R (r), bit 1 W (w), bit 2 X (x), bit 3
// D. D (delete) is no right of a single file here (deleting depends on the
// folder), so it is absent on every entry and a D in a rights text is left out.
// The accounts of a file are its ACL entries: named users and groups, the
// owner (the owning user entry), the owning group, and "Everyone" (the entry of
// all others). Normal entries are the access ACL; a folder's inheritance
// entries are its default ACL, shown with the flags value 11.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

enum : uint8_t { RIGHT_R = 1, RIGHT_W = 2, RIGHT_X = 4, RIGHT_D = 8 };

// The flags value an inheritance entry is shown with.
constexpr unsigned INHERIT_FLAGS = 11;

// The letters of bits 0-3 in the order R, W, X, D, or "N" when none is set.
std::string RightsLetters(uint8_t bits);

// The bits a rights text gives when walked from start: R, W, X or D followed
// by "+" sets its bit, by "-" clears it, by anything else sets it; "N" clears
// all and ends the walk; other characters are skipped.
uint8_t WalkRightsText(const std::string& text, uint8_t start);

// Applies a rights text to the current bits: an empty text or one holding "O"
// changes nothing; a text holding "N" or a letter without "+" or "-" starts
// from no rights. True when the result counts as a change (it differs, or the
// current bits were none).
bool ApplyRightsText(const std::string& text, uint8_t current, uint8_t* result);

// The text without its D letters (and their operators); sets *dropped when
// one was there.
std::string DropDeleteRight(const std::string& text, bool* dropped);

// Account kinds of an entry, as the T option selects them.
enum AclKind { KIND_OWNER = 4, KIND_USER = 1, KIND_GROUP = 2, KIND_EVERYONE = 3, KIND_MASK = 0 };

struct AclEntry {
    int tag;          // ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_GROUP, ACL_MASK, ACL_OTHER
    id_t id;          // uid or gid of a named entry
    uint8_t bits;     // R, W, X of the entry
};

struct FileAcl {
    uid_t owner = 0;
    gid_t group = 0;
    bool directory = false;
    std::vector<AclEntry> access;
    std::vector<AclEntry> inherit;  // the default ACL (folders only; may be empty)
};

// Reads owner, group and both lists; false with errno set when they cannot be read.
bool ReadFileAcl(const std::string& path, FileAcl* acl);

// Writes the access list (and, when writeInherit, the default list) back, with
// the mask recomputed; a default list that got entries gets the base entries it
// needs from the access list. False with errno set on failure.
bool WriteFileAcl(const std::string& path, const FileAcl& acl, bool writeInherit);

AclKind EntryKind(const AclEntry& e);

// The account name of an entry: the user or group name, "Everyone" for the
// others entry; false when the id has no name.
bool EntryName(const AclEntry& e, const FileAcl& acl, std::string* name);

// The entry an account name stands for on this file (a user first, then a
// group, then "Everyone"): false when no account has the name.
bool EntryForName(const std::string& name, const FileAcl& acl, AclEntry* entry);

// True when e is the entry of the file's owner.
bool IsOwnerEntry(const AclEntry& e, const FileAcl& acl);

// True when a and b are entries of one account (same tag and id).
bool SameAccount(const AclEntry& a, const AclEntry& b);

// Case-insensitive equality of account names.
bool SameName(const std::string& a, const std::string& b);

// The name of the file's owner (empty when the uid has none).
std::string OwnerName(const FileAcl& acl);

// Expands a file pattern as the tools take it: an empty one or "*.*" is "*",
// one trailing "/" is removed, wildcards "*" and "?" (and "[...]") match as
// glob(3) does without brace expansion, a directory names itself; "." and
// ".." are never matches. Sorted.
std::vector<std::string> MatchFiles(const std::string& pattern);

// The last path element of pattern (what a walk into subfolders looks for).
std::string PatternName(const std::string& pattern);
