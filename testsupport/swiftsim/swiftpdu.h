// The network's side of the upper-layer PDUs for the simulated SWIFT network:
// reads the engine's requests (login, select, quit, logout, aborts) from their
// ASCII text and composes the answers the network gives them, at the text
// positions the message process reads. The texts are ASCII here; on the wire
// they are EBCDIC.
#pragma once

#include <map>
#include <string>

namespace swiftsim {

// The fields of a request the answers echo. Absent fields are empty.
struct Request {
    std::string service;  // positions 4 and 5
    char appl = ' ';      // position 3 ('L', 'A', 'F')
    std::string lt;       // the 12-character LT address at 6 to 17
    std::string session;  // 4 digits after the LT address (select, quit, logout, application abort)
    std::string isn;      // 6 digits after the session (select, quit, logout)
    char finAppl = ' ';   // the application character of field 101
    std::string window;   // field 110
    std::string selct;    // field 204 (2) and field 208 (1)
    std::string auth;     // field 501
    std::string reason;   // field 441
    std::string endStamp; // field 173
};

// Reads a request from its text: false when the text has no basic header
// "{1:" + application id + service + LT address, which every request has.
// Fields that are absent or cut short stay empty; nothing is read past text.
bool parseRequest(const std::string& text, Request& request);

// The upper-layer PDU of a DAT's user data as it comes from the wire: its
// text in ASCII, and the request read from it (parseRequest's result).
bool readDat(const unsigned char* userData, size_t size, std::string& text, Request& request);

// The answer "22", "23", "25", "26", "13", "15", "42", "43", "14" or "12" to
// request (the login for "22", "42" and "14"; the select for "23", "43" and
// "12"; the quit for "25"; the logout for "26"; the application abort for
// "13"; the LT abort for "15"). values overrides what is echoed or made up:
//   lt, session, isn, appl   the header fields and field 101
//   nlsn                     the network's login or select sequence number
//   window, date (YYMMDD), time (HHMMSS), selct, reason
//   whl, kernel, icc         whitelist, kernel and card set numbers
//   isn333, osn333           the sequence numbers of field 333 ("23")
//   isnfrom, isnto, osnfrom, osnto   the session summary ("25", "26")
//   opened, closed           its session stamps YYMMDDHHMM
//   mac=bad                  a MAC that does not match its block
//   f330=VALUE               field 330 of the answer to a recovery ("22", "23";
//                            a select answer then has no field 333), with the
//                            request's recovery counter (or counter=) behind
//                            the secure login numbers
// key is the login's or select's key: 16 bytes for the MAC under the session
// key, 8 for the MAC under random and response. Empty for an unknown service.
std::string composeAnswer(const std::string& service, const Request& request,
                          const std::map<std::string, std::string>& values, const std::string& key);

// The FIN checksum of a message text (12 hexadecimal characters): fjkcsum of
// the other party's address (the receiver at 36-47 of an input message, the
// LT at 6-17 of an output message) with 'X' as its 9th character, followed by
// block 4 ("{4:" to its "\r\n-}" or closing brace). Empty without block 4.
std::string finChecksum(const std::string& text, bool input);

// The MAC of a FIN message text under the 16-byte bilateral key (8
// characters, as its "{MAC:" trailer shows it): the keyed MAC of block 4's
// content, between "{4:" and its closing brace, in EBCDIC. Empty without
// block 4 or with a key of another size.
std::string finMac(const std::string& text, const std::string& key);

// The acknowledgement "21" of the input message "01" request (LT, session
// and ISN echoed): positive, or with nak=REASON negative ("{451:1}{405:").
std::string composeAck(const Request& request, const std::map<std::string, std::string>& values);

// An output message "01" of lt in session with OSN osn, a type 199 with
// text in block 4 and a correct "{CHK:" (chk=none leaves it out, chk=bad
// spoils it).
std::string composeOutput(const std::string& lt, const std::string& session, const std::string& osn,
                          const std::map<std::string, std::string>& values);

// The MAC of the 32 characters from position at of text under key (as the
// answer carries it, 8 ASCII hexadecimal characters); text must hold them.
std::string answerMac(const std::string& text, size_t at, const std::string& key);

// The CON with which the network confirms the association PDU pdu (an ASS,
// a DIS or a SUS), 113 bytes. Its name B (bytes 9 to 28) is name A of the
// association (bytes 29 to 48 of an ASS or a DIS): the engine hands the CON
// to the message process, which knows by that name which association, the
// link's or an LT's, was confirmed. Name A stays the association's; an ASS's
// parameters (49 to 112) come back as they are. A SUS, or a PDU shorter than
// its names, gets a CON without names.
std::string confirmationOf(const std::string& pdu);

}  // namespace swiftsim
