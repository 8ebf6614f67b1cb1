// The administrative messages to the network: requests for certificates and
// certificate blacklists, blacklisting of card readers and chip cards, changes
// of chip card sets (MT 090, MT 085), the revocation of certificates (MT 074)
// and the certificate request of a card reader (MT 075). Each one is a system
// message to the general purpose application, routed through queue management
// under the requester "TPZCVGEN" to the ZOV message send queue.
//
// Every function ends with message, the caller's buffer of CR_ERROR_TEXT_SIZE
// bytes that receives the catalogue text of a failure, and returns 0 done, 12
// failure or 16 (where said).
#pragma once

#include <cstdint>

#include "usereqs/csmbuild.h"

// The network's administrative destinations (BIC12) and the certificate
// limits; loaded once per process from ZOV table 0 before a request.
extern char dest_ckc[13];
extern char dest_cmc[13];
extern char dest_sup1[13];
extern char dest_sup2[13];
extern int16_t cv_max_expiry;
extern int16_t cv_time_out;

// The system message text of type (3) to receiver (12) with the sender LT of
// the destination row of destination (8), from queue_snd_m.
int16_t snd_msg(const char* destination, const char* text, const char* type, const char* receiver, char* message);
// An MT 074 with the given sender address (12); route flag 0 puts it into
// "SMCREATE" as incomplete, else into queue_snd_m.
int16_t snd_074_msg(const char* sender, const char* receiver, const char* text, int32_t routeFlag, char* message);

// MT 090 to dest_ckc. serials: count entries of 6 characters; cards: count
// entries of 16 digits.
int16_t msg_req_blacklist_cv(const char* destination, char* message);
int16_t msg_req_blacklist_rdr1(const char* destination, const char* serials, int16_t count, char* message);
int16_t msg_req_blacklist_rdr2(const char* destination, const char* serials, int16_t count, char* message);
int16_t msg_req_blacklist_ukmo1(const char* destination, const char* cards, int16_t count, char* message);
int16_t msg_req_blacklist_ukmo2(const char* destination, const char* cards, int16_t count, char* message);
// MT 090 to dest_sup1: dates "dd/mm/yy", times "hh:mm", USOF cards of 16
// digits, destination ids of 8 characters.
int16_t msg_white_flag(const char* date, const char* time, const char* value, const char* usof,
                       const char* destination, char* message);
int16_t msg_act_icc_set(const char* date, const char* time, const char* usof, const char* destination,
                        char* message);
int16_t msg_change_tech(const char* date, const char* time, const char* flag, const char* destination,
                        char* message);
int16_t msg_inc_icc_kernel(const char* date, const char* time, const char* version, const char* usof,
                           const char* destination, char* message);
int16_t msg_del_icc_set(const char* usof, const char* destination, char* message);
// MT 085 to dest_cmc: the 6-character value and count card entries of 19
// characters.
int16_t msg_delivery_icc(const char* value, const char* cards, int16_t count, const char* destination,
                         char* message);

// The MT 074 that revokes count certificates (entries of 20 characters: the
// 16-character certificate id and 4 characters) and marks their rows revoked
// (status 8, "AWAIT MT094"). bank: 8 or 11 characters.
int16_t msg_cv_revoke(const char* sender, const char* receiver, const char* value1, const char* value8,
                      const char* bank, const char* line1, const char* line2, const char* certificates,
                      int16_t count, int32_t routeFlag, char* message);

// The certificate request (MT 075) of the card reader readerName (8) for the
// destination (8) and the 4-character value: one or two requests, each
// recorded as a certificate row awaiting its MT 087; block 4 is in brace form,
// "{4:{20:reference}{604:template}}". 0, 12, or 16 when the reader may not
// make one.
int16_t tpzcvgen(const char* destination, const char* value, const char* readerName, char* message);
// Appends "{604:" and the reader's certificate request template to the header
// in record, closed by "}}". The reader is open on port. 0, 12, or 16 for a
// reader without extended information and a counter above 0.
int16_t build_075(uint16_t port, const char* destination, const char* receiver, apdu01tx_s* record,
                  const char* value, char* message, int16_t counter);

// The Luhn check digit of the first 15 digits of card.
char luhn_code(const char* card);
