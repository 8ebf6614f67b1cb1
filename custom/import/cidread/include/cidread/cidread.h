// The customization file reader: splits a customization text file (with the
// files it includes) into top-level keyword lines and groups, and the value
// checks every component importer applies. One file set is open per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum : int {
    CID_OK = 0,
    CID_END = 2,    // end of the main file, or of a group
    CID_ERROR = 3,  // reported through CID_Log
};

// Kinds of an item or a classified line.
enum : int {
    CID_KIND_KEYWORD = 0,
    CID_KIND_MEMORY = 1,
    CID_KIND_SYNTAX = 4,
    CID_KIND_COMMENT = 11,
    CID_KIND_BARE = 12,
    CID_KIND_GROUP = 13,
};

// CheckQuotedValue results.
enum : int { CID_VALUE_TAKEN = 0, CID_VALUE_CUT = 4, CID_VALUE_REJECTED = 8 };

// Opens the main file (closing a reader left open). 0, or 3 after a report.
int CID_Open(const char* path);
// The next top-level item: kind 0 a keyword line, 13 a group whose value is its
// body (entries ended by zero bytes, then one more zero byte). Keyword and value
// stay valid until the next call. 0, 2 at the end of the main file, 3 after a report.
int CID_Get_Next_Kwd(const char** keyword, const char** value, int* kind);
// The entry of a group body at *cursor, moving the cursor past it: kind 0 (a bare
// keyword has an empty value) or 13 (a nested group, its body as value). Keyword
// and value stay valid until the next call at any level. 0, 2 at the end, 3.
int CID_Get_Next_Kwd_In_Group(const char** cursor, const char** keyword, const char** value, int* kind);
// Closes every file still open and frees the reader's buffers. 0.
int CID_Close();

// A copy of a group body up to its double zero byte, owned by the caller (free()).
char* CID_Copy_Group(const char* body);
// The length of a body including its final zero byte.
std::size_t CID_Group_Size(const char* body);

// One report line (message 6432): kind 1..6, text, then up to seven inserts ended
// by a null pointer. Appended to the file named by LOG_FILE, else to stderr.
void CID_Log(int kind, const char* text, ...);

// A top-level group kept by an importer.
struct CID_GROUP_NODE {
    char* keyword;
    int32_t kind;  // 13
    char* body;
    int32_t reserved;
    CID_GROUP_NODE* next;
};
// A node holding copies of keyword and body, or null. Free with FreeGroupNodes.
CID_GROUP_NODE* NewGroupNode(const char* keyword, const char* body);
void FreeGroupNodes(CID_GROUP_NODE* first);
// The number of groups in the list at any depth, the top groups included, minus one.
int CountGroups(const CID_GROUP_NODE* first);

// The entry of the last top-level group that the importer checks now: its
// number in the group's body (0 the first), the entries of nested groups
// counted in body order. Reading the next top-level item forgets it.
void CID_Set_Entry(std::size_t entry);
// Where that entry stands, as the reader's reports name a place
// ("main.ROU (line 7)"); empty when no entry of the group is set.
std::string CID_Entry_Position();
// A catalogue message about that entry to stderr, in the frame "\n   %s\n"
// with the entry's position in front ("main.ROU (line 7): ...") when one is set.
void CID_Entry_Message(int number, ...);

// Checks a value written in double quotes and copies the text between them into
// target (size bytes), applying template when given. 0 taken, 4 taken but cut,
// 8 rejected; each finding is printed to stderr (CID_Entry_Message).
int CheckQuotedValue(const char* value, char* target, int size, const char* tmpl, const char* keyword,
                     const char* component);
// 0 when text fits template (upper-casing where the template says), else the
// 1-based position of the first character that does not.
int CheckTemplate(const char* tmpl, char* text);
// The 1-based entry of a table of 15-character slots (slot 0 the count) equal to text; 0 if none.
int LookupCodeTable(const char* text, const char* table);

// The catalogue the reader's messages come from ("msgcatmain" unless set).
void CID_SetCatalogue(const char* handle);
const char* CID_Catalogue();
