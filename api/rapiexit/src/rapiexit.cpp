// The null security exits: they accept every record and change nothing. They
// are a test configuration; the servers warn at each start while they are in use.
#include "rapiexit/rapiexit.h"

extern "C" {

unsigned short QRX4ExitDecrypt(const char*, unsigned char*, unsigned short) { return 0; }
unsigned short QRX4ExitMacVerify(const char*, unsigned char*, unsigned short, unsigned char*) { return 0; }
unsigned short QRX4ExitMacGen(const char*, unsigned char*, unsigned short, unsigned char*) { return 0; }
unsigned short QRX4ExitEncrypt(const char*, unsigned char*, unsigned short) { return 0; }
int QRX4ExitNullExits() { return 1; }

}
