// The request forms of the client user exits and the pieces their answers
// are made of. Requests come from remote clients: each function reads a
// request only up to its terminator and accepts any bytes.
#pragma once

#include <string>

namespace clntxit {

// ":REQTYP:LIST" and nothing else.
bool currencyRequest(const char* request);
// ":REQTYP:LIST:CODE:" and the code: at most its first 11 characters.
bool listRequest(const char* request, std::string* code);
// ":REQTYP:GET:CODE:" and the code: at most its first 13 characters.
bool getRequest(const char* request, std::string* code);

// ":REQTYP:CHECK", then directly ":HOMELT:" and the own LT, then directly
// ":CORRLT:" and the correspondent LT; each value ends at the next ':' or at
// the end, and only its first 12 characters count.
enum class Check { Ok, NotCheck, BadForm };
Check checkRequest(const char* request, std::string* home, std::string* correspondent);

// A value in lines of 35 characters joined by CR LF, at most `lines` lines
// (the last takes the rest).
std::string linesOf35(const std::string& value, int lines);

// The name block of an expansion from the institution name (three lines of
// 35), the city and the branch information (two lines of 35): each line
// without its outer blanks, empty ones dropped; all when they are at most
// four, else the first two name lines, the city and the first branch line,
// or without a city the three name lines and the first branch line.
std::string nameBlock(const std::string& finInst, const std::string& city, bool hasCity, const std::string& branch);

// The LIKE pattern of a BIC prefix: its characters as themselves ('%', '_'
// and '!' escaped with '!'), then '%'.
std::string prefixPattern(const std::string& code);

}  // namespace clntxit
