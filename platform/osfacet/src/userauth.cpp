// QRXUserAuth on PAM. Every program links this layer, but only the logon
// checks need PAM, so libpam is loaded on first use rather than linked. The
// functions are resolved through the global scope first, so that a preloaded
// PAM (the test wrapper) takes its place.
#include "osfacet/userauth.h"

#include <dlfcn.h>
#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct Pam {
    decltype(&pam_start) start = nullptr;
    decltype(&pam_authenticate) authenticate = nullptr;
    decltype(&pam_acct_mgmt) acctMgmt = nullptr;
    decltype(&pam_end) end = nullptr;
    bool ok() const { return start && authenticate && acctMgmt && end; }
};

template <typename F>
void resolve(F* fn, void* lib, const char* name) {
    void* p = dlsym(RTLD_DEFAULT, name);
    if (!p && lib) p = dlsym(lib, name);
    *fn = reinterpret_cast<F>(p);
}

const Pam& pam() {
    static Pam p;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = dlopen("libpam.so.0", RTLD_NOW | RTLD_GLOBAL);
        resolve(&p.start, lib, "pam_start");
        resolve(&p.authenticate, lib, "pam_authenticate");
        resolve(&p.acctMgmt, lib, "pam_acct_mgmt");
        resolve(&p.end, lib, "pam_end");
    });
    return p;
}

// Answers every hidden prompt with the password and every visible prompt with
// nothing; the password lives only in the reply that PAM frees.
int conversation(int count, const struct pam_message** msgs, struct pam_response** replies, void* data) {
    const char* password = static_cast<const char*>(data);
    auto* r = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!r) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        if (msgs[i]->msg_style == PAM_PROMPT_ECHO_OFF) {
            r[i].resp = strdup(password);
            if (!r[i].resp) {
                for (int j = 0; j < i; ++j) std::free(r[j].resp);
                std::free(r);
                return PAM_BUF_ERR;
            }
        }
    }
    *replies = r;
    return PAM_SUCCESS;
}

}  // namespace

long QRXUserAuth::checkPassword(const char* user, const char* password) {
    const Pam& p = pam();
    int rc = PAM_SYSTEM_ERR;
    if (p.ok() && user && *user && password) {
        pam_conv conv{conversation, const_cast<char*>(password)};
        pam_handle_t* h = nullptr;
        rc = p.start("zibol", user, &conv, &h);
        if (rc == PAM_SUCCESS) {
            rc = p.authenticate(h, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
            if (rc == PAM_SUCCESS) rc = p.acctMgmt(h, PAM_SILENT);
            p.end(h, rc);
        }
    }
    if (rc != PAM_SUCCESS) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Password check for User <%s> failed. GLE=%ld", user ? user : "",
                     static_cast<long>(rc));
        setLastError(rc);
        return 8;
    }
    setLastError(0);
    return 0;
}
