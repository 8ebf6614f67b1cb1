// Inner steps of the client message API that every export shares: the
// mapping of UFM reasons, the length check of text arguments, the requester
// name and the DISPLAY value that a sign-on address gives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Maps a UFM reason of a call of the given kind (`McaUfmCallKind`) to the
// code the export returns; `message` receives the catalogue number to log.
int32_t fncMapUfmReason(int32_t reason, int32_t kind, int32_t* message);

// 0 when `text` suits a field of `maximum` characters; 32 no text, 36 a
// negative maximum (or a text given for maximum 0), 35 an empty text for a
// positive maximum, 37 a text longer than the maximum.
int32_t fncCheckStrLen(const char* text, int32_t maximum);

// The requester name of a process: "C" and seven digits of `pid`, padded on
// the left with "0", or its last seven digits when it has more.
std::string mcaRequesterNameFor(int64_t pid);

// The widths of the sign-on values the process keeps.
constexpr size_t kMcaDisplayWidth = 39;
constexpr size_t kMcaHostWidth = 19;

// What a sign-on address gives: `display` is the value for DISPLAY;
// `carriesHost` tells whether the address held "[" (then the caller keeps
// `display` as the host address and the user id as the signed-on user).
struct McaDisplay {
    std::string display;
    bool carriesHost = false;
};

// The host between "[" and the first "." (or, without one, the first "]")
// followed by ":0"; ":0.0" when there is none, or when the host is not a
// plain host name of at most 19 characters (the value reaches every program
// the server starts, so nothing else is let through).
McaDisplay mcaDisplayFromAddress(std::string_view address);

// One raw query to user and function management: `ask` (buffer, size in/out)
// is made with 2000 bytes, and once more at the size it names when it answers
// -203. 0 with the answer and its size (never more than the buffer); 9999
// after logging `errorText` for any other answer.
int32_t mcaAskUfm(const std::function<int32_t(char*, int32_t*)>& ask, std::vector<char>& answer, int32_t* size,
                  const char* errorText);

// The file of the local client front end's password in the instance
// directory: 0 with *path set, 8 without an instance.
int32_t mcaLocalClientPasswordPath(std::string* path);

// True when password is the installation's local-client password: the first
// line of that file, which must be a regular file that others may not read.
// False without the file, so that then no local client signs on.
bool mcaIsLocalClientPassword(const char* password);

// 1 when text matches pattern: digits stand for themselves, "?" for one
// character, "*" for any characters (also none); a pattern equal to the text
// matches whatever it holds; any other character matches nothing. Both are
// read to at most 11 characters.
int32_t fncTptIsLike(const char* pattern, const char* text);

// 1 when the message type is one of the signed-on user's: his category of the
// application matches the type by its first type name as a pattern, or names
// the type exactly; 0 otherwise (also when the user's types cannot be had).
int32_t CheckMsgType(const char* application, const char* category, const char* type);

// The search condition of a message list: its text, with a "?" for each
// value the client gave, and the values in that order.
struct KeyListEntry;
struct McaSearch {
    std::string condition;
    std::vector<std::string> values;
};

// The key part of a message list's condition (fncExpandKeyList): for each key
// of a known type one comparison, joined by AND and appended to `search`;
// its value is bound, never part of the text. "=" compares with LIKE, "<>"
// with NOT LIKE, where the key's wildcards become "_" and "%" (rewritten in
// the key's value too; the wildcard alone becomes "_%") and every other
// character stands for itself; the other four operators compare the value
// as it is. 0, or 46 when a key has an operator other than the six or a
// wildcard with an operator other than "=" and "<>" (traced; the other keys
// still count).
int32_t fncExpandKeyList(KeyListEntry* keys, McaSearch* search);
