// The message text security of the host link (authentication value and
// encryption of the body) and the scrambled conversation security passwords
// of the partner nodes (in the ACT and in the customization database).
// Both hide texts from a casual look; neither protects them from a reader who
// holds this library, since the seeds travel beside the text.
#pragma once

#include <cstdint>

#include "hlnkcomn/act.h"
#include "hlnkcomn/layer.h"

// Authentication value X'9601' over the data: builds it when the element is
// empty (1), verifies it when it has length 28 (1 equal, 0 different); 0 when
// there is no data or no element.
int ozwamt(P2_MH_PRM_AREA* p2, const unsigned char* data, uint32_t length);

// Encrypts (empty X'9600', clear body id) or decrypts (X'9600' of length 12,
// encrypted body id) the body in place and moves its id by one: 1; any other
// combination 0 with the data untouched.
int ozwemt(P2_MH_PRM_AREA* p2, PDU_BPD* body);

// Stores the clear password (8 characters) scrambled in the ACT form into slot
// 1 to 3; another slot does nothing.
void ozwAenc(ACT_HEADER* act, ACT_ISC_ENTRY* isc, const char* password, int slot);
// The clear password of slot 1 to 3 into out (9 bytes); a slot not in state 1
// gives an empty text and state 0; another slot only terminates out[8].
void ozwAdec(ACT_HEADER* act, ACT_ISC_ENTRY* isc, char* out, int slot);
// The ACT-form key of the slot: key text (9 bytes) and key pair (2 bytes).
void ozwAkey(ACT_HEADER* act, ACT_ISC_ENTRY* isc, char* keyText, unsigned char* keyPair, int slot);

// The slot scrambler: state 2 clears the slot (state 0); else scrambles the 8
// bytes and sets state 1.
void ozwCenc(unsigned char* state, unsigned char* out, const unsigned char* clear, const char* keyText,
             const unsigned char* keyPair);
// A state other than 1 becomes 0 and gives 8 zero bytes; else descrambles.
void ozwCdec(unsigned char* state, const unsigned char* scrambled, unsigned char* out, const char* keyText,
             const unsigned char* keyPair);

// Database form of slot 1, for the node definition functions: OzwCsiToDbForm
// scrambles the clear password of slot 1 (state 1); OzwCsiFromDbForm puts the
// clear password back in its place: 0, or 8 when the state was neither 0 nor 1.
// The key pair is the setting OZW_CSI_DB_KEYPAIR (2 characters); while its
// built-in default is in use a warning goes to the diagnosis log once.
void OzwCsiToDbForm(ACT_ISC_ENTRY* isc);
int OzwCsiFromDbForm(ACT_ISC_ENTRY* isc);
