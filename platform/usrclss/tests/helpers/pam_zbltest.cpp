// A PAM module for the account tests: "auth" refuses the user named by
// lockuser= as locked out (too many tries), the one named by denyuser= as not
// permitted, the one named by failuser= with a system error; "password" refuses a new password
// shorter than minlen= as breaking the password rules. Everything else it
// leaves to the next module.
#define PAM_SM_AUTH
#define PAM_SM_PASSWORD
#include <security/pam_appl.h>
#include <security/pam_modules.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string option(int argc, const char** argv, const char* name) {
    size_t n = std::strlen(name);
    for (int i = 0; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    return {};
}

// The new password, asked through the application's conversation when no
// module has it yet.
const char* newPassword(pam_handle_t* h) {
    const void* item = nullptr;
    if (pam_get_item(h, PAM_AUTHTOK, &item) == PAM_SUCCESS && item) return static_cast<const char*>(item);
    const void* convItem = nullptr;
    if (pam_get_item(h, PAM_CONV, &convItem) != PAM_SUCCESS || !convItem) return nullptr;
    auto* conv = static_cast<const pam_conv*>(convItem);
    pam_message msg{PAM_PROMPT_ECHO_OFF, "New password: "};
    const pam_message* msgs[1] = {&msg};
    pam_response* resp = nullptr;
    if (conv->conv(1, msgs, &resp, conv->appdata_ptr) != PAM_SUCCESS || !resp || !resp->resp) return nullptr;
    pam_set_item(h, PAM_AUTHTOK, resp->resp);
    std::free(resp->resp);
    std::free(resp);
    if (pam_get_item(h, PAM_AUTHTOK, &item) == PAM_SUCCESS && item) return static_cast<const char*>(item);
    return nullptr;
}

}  // namespace

extern "C" {

PAM_EXTERN int pam_sm_authenticate(pam_handle_t* h, int, int argc, const char** argv) {
    const void* item = nullptr;
    if (pam_get_item(h, PAM_USER, &item) != PAM_SUCCESS || !item) return PAM_IGNORE;
    std::string user = static_cast<const char*>(item);
    if (user == option(argc, argv, "lockuser")) return PAM_MAXTRIES;
    if (user == option(argc, argv, "denyuser")) return PAM_PERM_DENIED;
    if (user == option(argc, argv, "failuser")) return PAM_SYSTEM_ERR;
    return PAM_IGNORE;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t*, int, int, const char**) { return PAM_IGNORE; }

PAM_EXTERN int pam_sm_chauthtok(pam_handle_t* h, int flags, int argc, const char** argv) {
    if (flags & PAM_PRELIM_CHECK) return PAM_IGNORE;
    std::string min = option(argc, argv, "minlen");
    const char* password = newPassword(h);
    if (!password) return PAM_AUTHTOK_ERR;
    if (!min.empty() && std::strlen(password) < std::strtoul(min.c_str(), nullptr, 10)) return PAM_AUTHTOK_ERR;
    return PAM_IGNORE;
}

}
