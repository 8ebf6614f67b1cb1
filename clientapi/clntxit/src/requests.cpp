// The request forms and answer pieces of the client user exits.
#include "clntxit/requests.h"

#include <cstring>
#include <vector>

namespace clntxit {

namespace {

// The text after prefix, or null when the request does not begin with it.
const char* after(const char* request, const char* prefix) {
    // Every parser except currencyRequest() relies on this for null requests.
    if (!request) return nullptr;
    const std::size_t n = std::strlen(prefix);
    // The comparison stops at the request's NUL, so a short request is not read past its end. The
    // result points into the request and lives only as long as it does.
    return std::strncmp(request, prefix, n) == 0 ? request + n : nullptr;
}

std::string trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    // An all-blank line has to leave here, as the length below is computed from a found position.
    // Only blanks are removed, not tabs or line ends.
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A value up to the next ':' or the end; only its first 12 characters count.
std::string checkValue(const char** at) {
    // The position moves to the ':' itself, not past it, because the next label begins with that
    // colon. It also skips characters beyond the twelfth, so an overlong value does not disturb
    // the field after it.
    const char* end = std::strchr(*at, ':');
    if (!end) end = *at + std::strlen(*at);
    std::string value(*at, static_cast<std::size_t>(end - *at));
    *at = end;
    return value.substr(0, 12);
}

}  // namespace

// An exact match, so the longer ":REQTYP:LIST:CODE:" is left to listRequest().
bool currencyRequest(const char* request) { return request && std::strcmp(request, ":REQTYP:LIST") == 0; }

bool listRequest(const char* request, std::string* code) {
    const char* rest = after(request, ":REQTYP:LIST:CODE:");
    if (!rest) return false;
    *code = std::string(rest, strnlen(rest, 11));
    return true;
}

bool getRequest(const char* request, std::string* code) {
    // One character more than the longest usable code is kept, so an overlong code shows as 13 and
    // finds nothing instead of being cut to a valid 12.
    const char* rest = after(request, ":REQTYP:GET:CODE:");
    if (!rest) return false;
    *code = std::string(rest, strnlen(rest, 13));
    return true;
}

Check checkRequest(const char* request, std::string* home, std::string* correspondent) {
    const char* rest = after(request, ":REQTYP:CHECK");
    if (!rest) return Check::NotCheck;
    // The label must follow at once, so ":REQTYP:CHECKX" is BadForm, not NotCheck. When ":CORRLT:"
    // is missing, *home has already been written.
    rest = after(rest, ":HOMELT:");
    if (!rest) return Check::BadForm;
    *home = checkValue(&rest);
    rest = after(rest, ":CORRLT:");
    if (!rest) return Check::BadForm;
    *correspondent = checkValue(&rest);
    return Check::Ok;
}

std::string linesOf35(const std::string& value, int lines) {
    std::string out;
    std::size_t at = 0;
    for (int line = 1; at < value.size(); ++line) {
        if (at > 0) out += "\r\n";
        // With lines = 2, a value of 72 characters gives 35, CR LF and the remaining 37. A value
        // of exactly 35 ends the loop without a trailing CR LF.
        const std::size_t take = line == lines ? std::string::npos : 35;
        out += value.substr(at, take);
        if (take == std::string::npos) break;
        at += 35;
    }
    return out;
}

std::string nameBlock(const std::string& finInst, const std::string& city, bool hasCity, const std::string& branch) {
    std::vector<std::string> names, branches;
    // Lines are cut at fixed offsets before trimming, so a blank line is dropped without shifting
    // the others. Text past 105 characters of name or 70 of branch is ignored.
    for (std::size_t at = 0; at < 105 && at < finInst.size(); at += 35)
        if (std::string line = trimmed(finInst.substr(at, 35)); !line.empty()) names.push_back(line);
    for (std::size_t at = 0; at < 70 && at < branch.size(); at += 35)
        if (std::string line = trimmed(branch.substr(at, 35)); !line.empty()) branches.push_back(line);
    const std::string cityLine = hasCity ? trimmed(city) : "";
    const std::size_t c = cityLine.empty() ? 0 : 1;
    std::vector<std::string> chosen;
    if (names.size() + c + branches.size() <= 4) {
        chosen = names;
        if (c) chosen.push_back(cityLine);
        chosen.insert(chosen.end(), branches.begin(), branches.end());
    } else {
        // More than four lines needs at least two names and a branch line with a city, or three
        // names and two branch lines without, so this path yields exactly four: 2 + 1 + 1 or 3 +
        // 1.
        const std::size_t keep = c ? 2 : 3;
        chosen.assign(names.begin(), names.begin() + static_cast<long>(std::min(keep, names.size())));
        if (c) chosen.push_back(cityLine);
        if (!branches.empty()) chosen.push_back(branches.front());
    }
    std::string out;
    for (std::size_t i = 0; i < chosen.size(); ++i) out += (i ? "\r\n" : "") + chosen[i];
    return out;
}

std::string prefixPattern(const std::string& code) {
    std::string pattern;
    for (char c : code) {
        // The escape character must be escaped too, or a '!' in the code would act on the
        // character after it. An empty code gives "%", which matches every address.
        if (c == '%' || c == '_' || c == '!') pattern += '!';
        pattern += c;
    }
    return pattern + '%';
}

}  // namespace clntxit
