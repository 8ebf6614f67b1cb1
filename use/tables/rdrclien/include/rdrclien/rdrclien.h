// rdrclien: the remote card reader client. One conversation per process with
// the card reader server on the reader's machine: OPEN the reader's port there,
// any number of WRITE and READ requests, CLOSE. Results are 0 or a code of the
// table below; error_text (at least 256 bytes) receives the text that goes with
// a failure, at most 255 characters.
//
//   8 no open connection ("RDRCLIEN Connection not initialized")
//   10 to 13 a reply of the wrong kind for OPEN, READ, WRITE, CLOSE
//   22 connect failed; 30 unknown request code
//   31 OPEN not sent or not answered; 32 to 34 READ, WRITE, CLOSE not sent
//   42 to 44 reply to READ, WRITE, CLOSE incomplete
//   82 a reply's length or key missing; 83 a reply too long, or whose counts do
//      not fit its length or the caller's 3000 bytes
//   99 the server's serial port call failed (its text, if any, in error_text)
// A transport failure (22 to 83) closes the connection; 10 to 13 and 99 leave it.
#pragma once

#include <cstdint>

constexpr unsigned CRS_WRITE_MAX = 4076;  // most card reader bytes in one WRITE

// Connects to the server at host (name or dotted address) and tcp_port and
// opens the reader's port there with the line speed and parameters.
short init_rcom(const char* host, unsigned short tcp_port, unsigned short line_speed,
                const unsigned char* line_params, char* error_text);
// Asks the server to read one record with up to attempts one-second reads; the
// record goes to buffer (at least 3000 bytes) and its size into *length.
short read_rcom(char* buffer, unsigned short* length, unsigned short attempts, char* error_text);
// Sends the *length bytes of buffer (at most 4076) to be written to the reader.
short write_rcom(char* buffer, unsigned short* length, char* error_text);
// Closes the reader's port at the server and the connection.
short close_rcom(char* error_text);
