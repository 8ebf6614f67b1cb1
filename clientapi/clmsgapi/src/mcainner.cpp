// The inner steps shared by the exports: reason mapping, length check,
// requester name and the DISPLAY value of a sign-on address.
#include "clmsgapi/mcainner.h"

#include <cstring>

#include "clmsgapi/mcacodes.h"

int32_t fncMapUfmReason(int32_t reason, int32_t kind, int32_t* message) {
    struct Row {
        int32_t reason;
        int32_t code;
        int32_t msg;
    };
    // Reasons whose code does not depend on the kind of call.
    static constexpr Row rows[] = {
        {-405, MCA_RC_USER_INVALID, 5601},      {-214, MCA_RC_USER_INVALID, 5601},
        {-216, MCA_RC_USER_INVALID, 5601},      {-408, MCA_RC_ALREADY_LOGGED_ON, 5602},
        {-412, MCA_RC_ALREADY_LOGGED_ON, 5602}, {-413, MCA_RC_ALREADY_LOGGED_ON, 5602},
        {-409, MCA_RC_NOT_LOGGED_ON, 5603},     {-407, MCA_RC_REVOKED, 5604},
        {-415, MCA_RC_PASSWORD, 5605},          {-425, MCA_RC_PASSWORD, 5605},
        {-411, MCA_RC_UFM_108, 5607},           {-420, MCA_RC_UFM_109, 5608},
        {-421, MCA_RC_UFM_110, 5609},           {-422, MCA_RC_UFM_111, 5610},
        {-423, MCA_RC_UFM_112, 5611},           {-426, MCA_RC_FAILED, 5616},
        {-427, MCA_RC_FAILED, 5617},
    };
    int32_t code = MCA_RC_FAILED;
    int32_t msg = MCA_MSG_GENERAL;
    if (reason == -406 && kind == MCA_KIND_SIGNON) {
        code = MCA_RC_PRODUCT_PASSWORD, msg = 5612;
    } else if (reason == -419 && kind == MCA_KIND_PASSWORD) {
        code = MCA_RC_PASSWORD_EXPIRED, msg = 5606;
    } else if (reason == -406 || reason == -419) {
        code = MCA_RC_PASSWORD, msg = 5605;
    } else {
        for (const Row& row : rows) {
            if (row.reason == reason) {
                code = row.code, msg = row.msg;
                break;
            }
        }
    }
    if (message) *message = msg;
    return code;
}

int32_t fncCheckStrLen(const char* text, int32_t maximum) {
    if (!text) return MCA_RC_NO_TEXT;
    if (maximum < 0) return MCA_RC_BAD_MAXIMUM;
    // Only the first maximum + 1 bytes are looked at: the text may be a field
    // without its terminator.
    const size_t length = strnlen(text, static_cast<size_t>(maximum) + 1);
    if (maximum == 0) return length == 0 ? MCA_RC_OK : MCA_RC_BAD_MAXIMUM;
    if (length == 0) return MCA_RC_EMPTY_TEXT;
    if (length > static_cast<size_t>(maximum)) return MCA_RC_TEXT_TOO_LONG;
    return MCA_RC_OK;
}

std::string mcaRequesterNameFor(int64_t pid) {
    if (pid < 0) pid = -pid;
    std::string digits = std::to_string(pid % 10000000);
    return "C" + std::string(7 - digits.size(), '0') + digits;
}

namespace {

// A host name (letters, digits, inner hyphens) or the first label of one;
// the cut at the first "." leaves no more of an IP address than its digits.
bool plainHost(std::string_view host) {
    if (host.empty() || host.size() > kMcaHostWidth) return false;
    if (host.front() == '-' || host.back() == '-') return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

McaDisplay mcaDisplayFromAddress(std::string_view address) {
    McaDisplay result{":0.0", false};
    const size_t open = address.find('[');
    if (open == std::string_view::npos) return result;
    result.carriesHost = true;
    std::string_view rest = address.substr(open + 1);
    size_t cut = rest.find('.');
    if (cut == std::string_view::npos) cut = rest.find(']');
    if (cut == std::string_view::npos) return result;
    const std::string_view host = rest.substr(0, cut);
    if (plainHost(host)) result.display = std::string(host) + ":0";
    return result;
}
