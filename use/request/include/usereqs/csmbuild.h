// The texts of the bilateral key exchange messages: the FIN header of a ZOV
// message, the cryptographic service messages (CSM) RFC, RSI, RSM, KSM, DSM and
// ESM, their MAC, and the MT 960 to MT 965 builders that append a CSM to a
// header already in the message area. All texts are ASCII. Every builder
// writes within the room it is given (the message area, or the room a CSM
// body clears); what would not fit is cut.
#pragma once

#include <cstdint>

#include "usereqs/readercmds.h"
#include "usetabls/zovrecs.h"

#pragma pack(push, 1)
// The identification of a bilateral key: key id ("B" and the key type, or "M"
// and a type), effective date YYMMDD, key check value, one more byte. CSM
// fields use its first 16 characters.
struct bk_id_s {
    char key_id[2];
    char eff_date[6];
    char kcv[8];
    char fill;
};
static_assert(sizeof(bk_id_s) == 17);

constexpr int APDU_TEXT_SIZE = 8188;

// The ZOV message area: length counts from the start of the area (its four
// leading bytes included) to the end of the text.
struct apdu01tx_s {
    int16_t length;
    char unused[2];
    char text[APDU_TEXT_SIZE];
};
#pragma pack(pop)

// Room each CSM body clears and writes at most.
enum : int {
    CSM_ROOM_RSI = 62,
    CSM_ROOM_RSM = 500,
    CSM_ROOM_LONG = 1000,  // KSM, DSM, ESM
    CSM_RFC_LENGTH = 381,
};

// Copies source up to its first blank (or zero byte), writes one blank and
// returns the position after it.
char* field_cpy(const char* source, char* target);

// The header "{1:F01...}{2:I...}{4:" CR LF with the :20: and :21: fields into
// the area; sets its length. receiver up to its first blank, at most 12
// characters, filled with "X"; reference and related may be empty. 0.
int16_t build_hdr(const dest_tab1_s* row, const char* receiver, const char* type, const char* reference,
                  const char* related, apdu01tx_s* area);
// The header of a message to the network's general purpose application
// (length 56), and the end of such a message: the text and "}}". 0.
int16_t build_hdr_gpa(const dest_tab1_s* row, const char* receiver, const char* type, apdu01tx_s* area);
int16_t build_gpa(const char* text, apdu01tx_s* area);

// The 381-character request block of the reader commands "50" and "70"; a
// version of 0 is none. 0.
int16_t build_rfc(char* target, const char* own, const char* expiry, const char* receiver, const char* spare,
                  int16_t version);

// CSM bodies into target; the position after what was written. Destinations
// are 8 characters, a "*" or zero byte ending a shorter one.
char* build_rsi(const char* own, const char* correspondent, char* target);
char* build_rsm(const char* own, const char* correspondent, const char* certificate, char* target);
char* build_rsm2(const char* own, const char* correspondent, char* target);
char* build_ksm(const char* own, const char* correspondent, const bk_id_s* keyId, const char* certificate,
                const char* block1, const char* block2, const char* counter, const char* spare, char* target);
char* build_dsm(const char* own, const char* correspondent, const bk_id_s* keyIds, int16_t count,
                bk_id_s authenticatingKeyId, const unsigned char* macKey, char* target);
char* build_rsm_dsm(const char* own, const char* correspondent, const bk_id_s* keyIds, int16_t count,
                    bk_id_s keyId, const unsigned char* macKey, char* target);

// Writes "MAC/xxxx xxxx)" CR LF "-}" at end: the MAC under the 16-byte key of
// the text after the first "(" from start up to end. The position after it,
// or null (nothing written) when no "(" lies before end.
char* gen_csm_mac(char* start, char* end, const unsigned char* key);

// The message builders: the CSM of the message appended to the area. 0.
int16_t build_960(const char* own, const char* correspondent, apdu01tx_s* area);
int16_t build_961(const char* own, const char* correspondent, const char* certificate, apdu01tx_s* area);
int16_t build_962(const char* own, const char* correspondent, const bk_id_s* keyId, const char* certificate,
                  const resp53_s* reply53, const char* counter, const char* spare, apdu01tx_s* area);
int16_t build_963(const char* own, const char* correspondent, apdu01tx_s* area);
// The error messages: a user log record, the narrative (at most three lines
// of 47, the rest dropped) or else the information text (128 bytes; set to a
// default when empty; its lines cut at 50), every line of field 79 ended by
// CR LF, then the ESM. An empty error code is sent, and left, as "E".
int16_t build_964(const char* own, const char* correspondent, const bk_id_s* authenticatingKeyId, char* errorCode,
                  apdu01tx_s* area, const char* narrative, char* information);
int16_t build_965(const char* own, const char* correspondent, const bk_id_s* authenticatingKeyId, char* errorCode,
                  const char* counter, const char* counterReply, apdu01tx_s* area, const char* narrative,
                  char* information);
