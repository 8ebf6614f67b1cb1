// Message catalogue access: every program fetches its operator and log texts by
// catalogue and number and fills their printf inserts here.
//
// A catalogue named "msgcatmain" (or "msgcatmain.dll") is the data file
//   <nls>/<language>/msgcatmain.cat
// where <nls> is $ZBLNLS when set, else $QRX_PATH/nls, and <language> comes from
// LC_ALL, LC_MESSAGES or LANG ("de_DE.UTF-8" -> "de"; "en" when none is set, for
// the C locale, and when the language has no such file). A name with a path in
// it is never loaded. Each line of the file is
//   <number> TAB <inserts> TAB <text>
// with the inserts its callers pass ("s,d,ld", or "-" for none), and the text a
// 10-character prefix followed by the message (\n, \t, \r and \\ written as
// escapes; "#" lines are comments). A text whose printf conversions are not the
// declared inserts, in order, is refused when the file is read, so that no
// catalogue can make a lookup read arguments its caller did not pass.
//
// Only one catalogue is held at a time; a lookup in another one replaces it.
// Lookups of all threads are serialised.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// Size of every target buffer of the lookups; longer formatted texts are cut.
constexpr int QRX_MSG_BUFFER_SIZE = 800;

// Lookup results below 1.
enum : int {
    QRX_MSG_EMPTY = 0,            // the text has nothing after its prefix
    QRX_MSG_NOT_FOUND = -1,       // no text of that number; target holds the QRX0000E text
    QRX_MSG_CAT_NOT_LOADED = -3,  // the catalogue cannot be read; target holds the ERROR text
};

// *handle receives a heap copy of the name (the catalogue is read at the first
// lookup). 0; 12 for a null name or handle, or no memory.
int QRXOpenMessageCat(const char* catalogueName, char** handle);
// Frees the copy and sets *handle to null; the catalogue stays held. 0.
int QRXCloseMessageCat(char** handle);

// The text of number (taken as 16 bits) formatted with the inserts into target
// (QRX_MSG_BUFFER_SIZE bytes): the length of what target holds; or, when the text
// cannot be had, the lookup's result (0, -1, -3) with the empty or error text.
int QRXGetMessage(const char* catalogue, char* target, int number, ...);
int QRXGetMessageArg(const char* catalogue, char* target, int number, va_list inserts);
// The text without inserts filled: the lookup's result (its length, or 0, -1, -3).
int QRXGetMessage2(const char* catalogue, char* target, int number);
// As QRXGetMessage2; returns target in every case.
char* QRXCatgets(const char* catalogue, int number, char* target);

// Why the loader would refuse a message text (without its prefix) whose
// callers pass the declared inserts ("d,s", "-" for none); "" when it takes it.
std::string QRXMsgCatInsertProblem(const std::string& text, const std::string& declared);

// The problems the loader finds in a catalogue file: one "line L, message N: why"
// (or "line L: why") per refused line. False when the file cannot be read. For the
// catalogue build tool, which checks what it writes as the lookups will read it.
bool QRXMsgCatCheckFile(const char* path, std::vector<std::string>& problems);
