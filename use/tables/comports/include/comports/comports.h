// comports: the serial port library of the card reader layer. It opens,
// configures, reads, writes and closes the ports COM1 to COM4 and serialises
// each port among all processes of the machine with the semaphore
// "QRXCOM_PORTn". It moves bytes only; of the record frame it knows just that a
// record ends with ETX (0x03).
//
// comports reports a failure with a text of the main message catalogue in
// error_text (at most CR_ERROR_TEXT_SIZE bytes with the terminator) and a
// diagnosis record; comportl, the same code built for the remote card reader
// server, only returns the code and leaves error_text as it was.
#pragma once

#include <cstdint>

// Room of a caller's error text, terminator included.
constexpr int CR_ERROR_TEXT_SIZE = 256;
// Room of a caller's read buffer: a read collects at most this many bytes.
constexpr int CR_READ_MAX = 3000;
// The byte that ends a card reader record.
constexpr unsigned char CR_ETX = 0x03;
// Result of a read that got no complete record within its attempts.
constexpr short CR_READ_TIMEOUT = 8;

// Opens port (1 to 4; another number opens COM4) with line_speed and the four
// line parameter bytes (data bits 6 to 8; parity 0 none, 1 odd, 2 even, 3 mark;
// stop bits 0 one, 1 one and a half, 2 two; other values keep the port's
// setting). Waits without limit while another process has the port. 0, or the
// Windows error of the step that failed. host and spare are not looked at.
short init_com(const char* host, unsigned short port, unsigned short line_speed, const unsigned char* line_params,
               unsigned short spare, char* error_text);
// Reads until the last byte collected is ETX, with up to attempts reads one
// second apart, into buffer (at least 3000 bytes, cleared first); *length gets
// the count. 0; 8 when no record came in time (also for 0 attempts); the
// Windows error of a failed read.
short read_com(char* buffer, short* length, unsigned short attempts, unsigned short port, unsigned short spare,
               char* error_text);
// Writes the *length bytes of buffer. 0 or the Windows error.
short write_com(char* buffer, short* length, unsigned short port, unsigned short spare, char* error_text);
// Lowers DTR, closes the device and releases the port semaphore. 0, or the
// code of a failed release. Called after every init_com, also a failed one.
short close_com(unsigned short port, unsigned short spare, char* error_text);
