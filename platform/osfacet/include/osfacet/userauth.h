// QRXUserAuth: checks a user's password through PAM (service "zibol").
#pragma once

#include "osfacet/osbase.h"

class QRXUserAuth : public QRXOSBaseClass {
public:
    QRXUserAuth() = default;
    ~QRXUserAuth() override = default;

    // 0 when PAM accepts the user name and password for service "zibol"
    // (authentication and account check), else 8 with the PAM result as last
    // error. The password is never traced.
    long checkPassword(const char* user, const char* password);
};
