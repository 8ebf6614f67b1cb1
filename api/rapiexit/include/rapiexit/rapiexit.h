// The security exits of the remote API servers: decryption and MAC check of
// every request, MAC generation and encryption of every reply, each working in
// place on the record from its kind field on. An installation replaces the
// library librapiexit.so with its own; the delivered one holds null exits.
#pragma once

extern "C" {

// Each returns 0 when done (for the MAC check: when the MAC is valid). data is
// the record from offset 34, length its bytes; mac the 32-byte MAC area at
// offset 2; application the session's application name (up to 8 characters).
unsigned short QRX4ExitDecrypt(const char* application, unsigned char* data, unsigned short length);
unsigned short QRX4ExitMacVerify(const char* application, unsigned char* data, unsigned short length,
                                 unsigned char* mac);
unsigned short QRX4ExitMacGen(const char* application, unsigned char* data, unsigned short length,
                              unsigned char* mac);
unsigned short QRX4ExitEncrypt(const char* application, unsigned char* data, unsigned short length);

// Present only in the delivered library: 1, the exits accept everything. The
// servers look it up (weakly) to warn at each start that records travel
// without encryption or MAC; an installation's own library leaves it out.
int QRX4ExitNullExits();

}
