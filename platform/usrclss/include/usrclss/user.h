// QRXUUser: one account of the machine as the system sees its users: id, home
// directory, full name, password age and flags, a password check, a password
// change and impersonation. Accounts come from NSS, passwords go through PAM
// (service "zibol"). Failures are kept in error() and isOk(); nothing throws.
#pragma once

class QRXUUser {
public:
    enum Error {
        NO_ERROR = 0,
        NO_SUCH_USER = 1,
        ACCESS_DENIED = 2,
        NO_HOME_DIR = 3,
        WRONG_PASSWORD = 4,
        PASSWORD_RULES = 5,
        LOCKED_OUT = 6,
        OTHER_ERROR = 7,
    };

    // The account of the process's logon user (the effective user); when its
    // name cannot be had: not ok, error 2 (access denied) or 7.
    QRXUUser();
    // The account named id.
    explicit QRXUUser(const char* id);
    ~QRXUUser();
    QRXUUser(const QRXUUser&) = delete;
    QRXUUser& operator=(const QRXUUser&) = delete;

    // Looks the account up and replaces every account field. Ok when found and
    // the home directory is known (an account without one is ok with the empty
    // text); error 1 unknown account, 2 access denied, 3 no home directory, 7
    // other. The home directory always ends with "/" unless it is empty.
    QRXUUser& setId(const char* id);
    // A logon test of id with password: ok, or error 2 (not allowed to check),
    // 4 (refused), 6 (locked out) or 7 (other, also a missing id or password).
    // Changes only error and ok.
    QRXUUser& checkPassword(const char* password);
    // Changes the password of id from oldPassword to newPassword: ok, or error
    // 1 (unknown account), 2 (not allowed), 4 (old password wrong), 5 (the new
    // password breaks the password rules) or 7. Changes only error and ok.
    QRXUUser& changePassword(const char* oldPassword, const char* newPassword);
    // Checks the password, then gives the calling thread (only) the user's
    // identity: user id, group id and supplementary groups. There is no revert.
    QRXUUser& impersonate(const char* password);

    Error error() const { return error_; }
    int isOk() const { return ok_; }
    const char* id() const { return id_ ? id_ : ""; }
    const char* homeDir() const { return homeDir_ ? homeDir_ : ""; }
    const char* name() const { return name_ ? name_ : ""; }
    long passwordAge() const { return passwordAge_; }
    long badPasswordCount() const { return badPasswordCount_; }
    int isDisabled() const { return disabled_; }
    int isLockout() const { return lockout_; }
    int isPWRequired() const { return pwRequired_; }
    int isPWChangePossible() const { return pwChangePossible_; }
    int isTypeGuest() const { return typeGuest_; }  // never set: no account kind maps to it
    int isTypeUser() const { return typeUser_; }
    int isTypeAdmin() const { return typeAdmin_; }

private:
    // The first check of the three password operations: a missing id or password.
    bool checkArguments(const char* function, const char* password, const char* missingPassword);

    Error error_ = NO_ERROR;
    int ok_ = 0;
    char* id_ = nullptr;
    char* homeDir_ = nullptr;
    char* name_ = nullptr;
    long passwordAge_ = 0;
    long badPasswordCount_ = 0;
    int disabled_ = 0;
    int lockout_ = 0;
    int pwRequired_ = 0;
    int pwChangePossible_ = 0;
    int typeGuest_ = 0;
    int typeUser_ = 0;
    int typeAdmin_ = 0;
};
