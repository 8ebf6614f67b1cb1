// FIN message authentication with the bilateral keys of the correspondent: the
// MAC trailer {MAC:hhhhhhhh} of a message to be sent is computed and written
// (the trailer block or the trailer inserted when missing), that of a received
// message verified; for messages that a FIN Copy service copies, the PAC
// trailer {PAC:hhhhhhhh} and the service code field {103:} as its definition
// asks. Not reentrant: the state of a call lives in the module.
#pragma once

#include <cstdint>

// Status codes of fjkautp.
enum : int16_t {
    AUTP_DONE = 0,           // trailer computed and written, or verified
    AUTP_NOT_FIN = 1,        // not a FIN message this function can handle
    AUTP_TOO_LONG = 2,       // an insertion exceeds the type's maximum or the caller's buffer
    AUTP_NO_KEY = 3,         // no key record or no usable key
    AUTP_NO_AUTH = 4,        // the message is not authenticated
    AUTP_NO_COPY_END = 5,    // the end of the text block of a copied message is missing
    AUTP_MISMATCH = 7,       // verification failed with every usable key
    AUTP_PAC_NO_COPY = 8,    // a PAC is present but no FIN Copy definition applies
    AUTP_PAC_EMPTY = 9,      // the PAC trailer is empty
};

// Size of the message area: 128 characters for the MAC step, then 128 for the
// PAC step, each blank-filled.
constexpr int AUTP_MESSAGE_AREA = 256;

// Authenticates the FIN message text (ASCII, beginning with "{1:") of
// *textLength characters in a buffer of *bufferSize bytes, which should leave
// at least 50 bytes behind the text; every insertion adds to *textLength and
// is refused (status 2) when it would not fit *bufferSize. Mode 0 computes for
// direction "I" and verifies for "O"; mode 2 computes for both. Returns 0, 4 or
// 8 with the status; the catalogue texts go into messages.
int16_t fjkautp(uint16_t* bufferSize, uint16_t* textLength, char* text, int16_t* status, uint16_t mode,
                char* messages);

// 1 when messages of the type (3 characters) are authenticated, else 0; an MT
// 300 or 392 that a CLS service copies switches the current call to PAC mode.
int tpz_check_auth(const char* messageType);
// The maximum length of the FIN text of the type: 2000 or 10000.
int tpz_set_max_len(const char* messageType);

// On the state of the current call: compute the MAC or PAC with the current
// send key, or verify it with the receive keys. 0 or 8.
int iauthen();
int idauthen();

// Forgets the per-process state (the secure transmission key and the FIN Copy
// definitions), so the next call loads it again (for tests).
void tpz_autp_reset();
