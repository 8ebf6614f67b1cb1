// The start and end steps that the message console and the diagnosis log
// viewer share: the daemon sign-on, the catalogues and the registration with
// user and function management (with the console's right check), and their
// undoing at the end.
#pragma once

#include "ufmclnt/ufmclnt.h"

struct DiagSession {
    bool signedOn = false;    // QRXDSignon succeeded
    bool registered = false;  // UFMNotifyUser succeeded
    UFMUserData* user = nullptr;
};

// The user right of the message console.
constexpr int32_t kConsoleRight = 2301;

// Opens the daemon API and signs on as name, opens the catalogues, registers
// with user and function management and, when right is not 0, checks it.
// False after the failure's box: the program must end.
bool diagStartSession(const char* name, int32_t right, DiagSession& session);
// UFMQuit when registered (message 4018 on failure); frees the user record.
void diagQuitSession(DiagSession& session);
// Signs off from the daemon ("Unable to deregistrate process" on failure) and
// closes the catalogues.
void diagEndSession(DiagSession& session);
// The kit error hook of both programs: the kit's error 0x01830003 is dropped.
bool diagKitErrorHook(long number, const char* text);
