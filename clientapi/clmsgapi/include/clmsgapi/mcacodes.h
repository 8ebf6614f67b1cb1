// Return codes of the client message API exports, the catalogue numbers of
// "msgcatalt" logged with them, and the UFM reasons they are mapped from.
#pragma once

#include <cstdint>

enum : int32_t {
    MCA_RC_OK = 0,
    MCA_RC_IN_USE = 19,
    MCA_RC_NOT_IN_USE = 20,
    MCA_RC_NOT_FOUND = 21,
    MCA_RC_TOO_LONG = 24,
    MCA_RC_WRONG_KIND = 29,
    MCA_RC_NOT_ATTACHED = 31,
    MCA_RC_NO_TEXT = 32,
    MCA_RC_NO_MEMORY = 33,
    MCA_RC_HANDLES_LEFT = 34,
    MCA_RC_EMPTY_TEXT = 35,
    MCA_RC_BAD_MAXIMUM = 36,
    MCA_RC_TEXT_TOO_LONG = 37,
    MCA_RC_QM_NOT_RUNNING = 39,
    MCA_RC_ROUTING = 51,
    MCA_RC_NOT_RUNNING = 100,
    MCA_RC_USER_INVALID = 101,
    MCA_RC_ALREADY_LOGGED_ON = 103,
    MCA_RC_NOT_LOGGED_ON = 104,
    MCA_RC_REVOKED = 105,
    MCA_RC_PASSWORD = 106,
    MCA_RC_PASSWORD_EXPIRED = 107,
    MCA_RC_UFM_108 = 108,
    MCA_RC_UFM_109 = 109,
    MCA_RC_UFM_110 = 110,
    MCA_RC_UFM_111 = 111,
    MCA_RC_UFM_112 = 112,
    MCA_RC_PRODUCT_PASSWORD = 113,
    MCA_RC_CUSTOMIZATION = 115,
    MCA_RC_LOCAL_CLIENT_RUNNING = 119,
    MCA_RC_SYSTEM_IDLE = 350,
    MCA_RC_SYSTEM_STARTING = 351,
    MCA_RC_SYSTEM_STOPPING = 352,
    MCA_RC_NO_BODY = 513,
    MCA_RC_PARAMETER = 600,  // + the number of the invalid parameter (0 to 5)
    MCA_RC_FAILED = 9999,
};

// The kinds of call whose UFM reasons `fncMapUfmReason` maps.
enum McaUfmCallKind : int32_t { MCA_KIND_SIGNOFF = 0, MCA_KIND_SIGNON = 1, MCA_KIND_PASSWORD = 2 };

// Catalogue message numbers of "msgcatalt".
enum : int32_t {
    MCA_MSG_GENERAL = 5000,
    MCA_MSG_BAD_PARAMETER = 5001,
    MCA_MSG_NOT_ATTACHED = 5100,
    MCA_MSG_MSG_NOT_FOUND = 5102,
    MCA_MSG_QM_NOT_RUNNING = 5103,
    MCA_MSG_IN_USE = 5104,
    MCA_MSG_TOO_LONG = 5105,
    MCA_MSG_ROUTING = 5106,
    MCA_MSG_ZIBOL_RESET = 5500,
    MCA_MSG_SYSTEM_CHANGED = 5501,
    MCA_MSG_USER_INVALID = 5601,
    MCA_MSG_ALREADY_LOGGED_ON = 5602,
    MCA_MSG_NOT_LOGGED_ON = 5603,
    MCA_MSG_REVOKED = 5604,
    MCA_MSG_ACCOUNT_UNUSABLE = 5613,
    MCA_MSG_INVALID_SYSTEM_PWD = 5700,
    MCA_MSG_INVALID_ZIBOL_PWD = 5701,
};
