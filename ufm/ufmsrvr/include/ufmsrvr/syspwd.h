// The account password functions of user and function management: the check
// and change of a user's account password with the account errors mapped to
// the UFM codes, the logon name of the calling process and the system id that
// a logon sends along. Accounts come from NSS and passwords go through PAM
// (QRXUUser); nothing here throws, and no password is traced.
#pragma once

#include <cstdint>

#include "basetool/qrxstring.h"

// 0 when password is the account password of userId, else -405 (no such
// account, or it cannot be read), -427 (no home directory), -426 (the process
// may not check passwords), -415 (wrong password), -425 (locked out) or 4028
// (another failure). Whenever the account could be opened, digest receives
// the product password digest of userId and password first.
long check_system_password(const char* userId, const char* password, QRXString& digest);
// Changes the account password of userId: 0, or the account error: 1 no such
// account (also when it cannot be opened), 2 not allowed, 4 wrong old
// password, 5 the new password breaks the password rules, 7 another failure.
long change_system_password(const char* userId, const char* oldPassword, const char* newPassword);
// 0: the logon of kind 1 accepts every user here.
long verify_system_password(const char* userId);
// The logon name of the calling process, with *pid := its process id: copied
// with its zero into *buffer (at least 9 bytes; not when null) and into a
// static buffer, which is returned. Null when the name has more than 8
// characters or cannot be had.
char* get_userlogin_name(char** buffer, long* pid);
// The system id of a logon of *kind, in a static buffer of at most 31
// characters: for kind 0 the computer name, with *kind := 4; for kind 1 the
// value of "Display"; otherwise, and when the value cannot be had, empty.
const char* get_system_id(int32_t* kind);
