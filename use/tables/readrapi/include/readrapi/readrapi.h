// readrapi: the card reader calls of every program that talks to a secure card
// reader. init_cr decides where the reader is: with a TCP port it is reached
// through the remote card reader server (rdrclien), without one on a serial port
// of this machine (comports); the three other calls follow that choice until
// the next init_cr. One reader connection at a time per process.
//
// Results are 0 or the code of the library that served the call; error_text (at
// least 256 bytes) receives the text of a failure. Call close_cr after every
// init_cr, also after one that failed.
#pragma once

#include "comports/comports.h"

// host: name or dotted address of the card reader server (not used locally);
// tcp_port 0 for a local port; com_port 1 to 4; line_params the 4 bytes of the
// card reader table (data bits, parity, stop bits, spare).
short init_cr(const char* host, unsigned short tcp_port, unsigned short com_port, unsigned short line_speed,
              const unsigned char* line_params, char* error_text);
// Reads one record (ending with ETX) into buffer (at least 3000 bytes) with up
// to attempts one-second reads; *length gets its size.
short read_cr(unsigned short spare, unsigned short com_port, char* buffer, short* length, unsigned short attempts,
              char* error_text);
// Writes the *length bytes of buffer to the reader.
short write_cr(unsigned short spare, unsigned short com_port, char* buffer, short* length, char* error_text);
short close_cr(unsigned short spare, unsigned short com_port, char* error_text);
