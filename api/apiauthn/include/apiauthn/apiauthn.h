// The authentication and checksum extension of the application API, for
// programs that build FIN messages themselves: QRXAuthenticate writes or
// checks the MAC and PAC trailers with the bilateral keys, QRXChecksum the
// checksum trailer {CHK:...} (and the training marker {TNG:} of a
// test-and-training LT). Both lengthen the message in the caller's buffer and
// need an attached API session; neither keeps state between calls.
#pragma once

#include <cstdint>

// Codes of both calls beside the API's own 1 (instance not started) and 5
// (not attached).
enum : int32_t {
    QRX_AUTH_NO_FIN_HEADER = 1001,    // no FIN header or text block
    QRX_AUTH_TOO_LONG = 1002,         // too long, or no room in the buffer
    QRX_AUTH_NO_KEY = 1003,
    QRX_AUTH_NOT_NEEDED = 1004,       // the message needs no authentication
    QRX_AUTH_COPY_END = 1005,
    QRX_AUTH_MISMATCH = 1007,         // also every outcome the table does not know
    QRX_AUTH_NO_COPY = 1008,
    QRX_AUTH_EMPTY_TRAILER = 1009,
    QRX_AUTH_BAD_OPTION = 1010,
    QRX_AUTH_SHORT_BUFFER = 1011,
    QRX_CSUM_NOT_FIN_SERVICE = 1021,  // the service id is not "01"
    QRX_CSUM_DIFFERENT = 1022,        // an output message without or with another checksum
    QRX_CSUM_MALFORMED = 1023,        // a malformed trailer or text block, or a message shorter than its headers
};

// Longest message either call takes.
constexpr uint32_t QRX_AUTH_MAX_MESSAGE = 11020;
// Size of the explanation area of QRXAuthenticate.
constexpr unsigned QRX_AUTH_EXPLANATION_SIZE = 256;

extern "C" {

// Option 0: the trailers of an input message are written, those of an output
// message checked; option 1: written whatever the direction. The buffer must
// hold the message and 32 (option 0) or 18 (option 1) characters more. The
// explanation area receives the library's text of the outcome (at most 256
// characters, terminated when shorter). The text and its length change only
// on success.
unsigned short QRXAuthenticate(unsigned short bufferLength, unsigned short* messageLength, char* text,
                               unsigned short option, char* explanation);

// Option 0: an input message gets its checksum trailer written, an output
// message has it checked (0 when equal, the message untouched); option 1: the
// trailer is written whatever the direction. A missing trailer block is added;
// a test-and-training LT's message gets "{TNG:}" behind the trailer. The
// lengthened message must stay shorter than the buffer. The text and its
// length change only on success.
int32_t QRXChecksum(uint32_t bufferLength, uint32_t* messageLength, char* text, uint32_t option);

}  // extern "C"
