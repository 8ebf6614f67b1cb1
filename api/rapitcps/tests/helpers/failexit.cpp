// Security exits that fail on demand, preloaded before the delivered library:
// QRX_TEST_FAIL_EXIT "decrypt" fails every decryption, "macgen" the MAC of
// every reply to QRXAdd.
#include <cstdlib>
#include <cstring>

extern "C" {

unsigned short QRX4ExitDecrypt(const char*, unsigned char*, unsigned short) {
    const char* v = std::getenv("QRX_TEST_FAIL_EXIT");
    return v && std::strcmp(v, "decrypt") == 0 ? 1 : 0;
}

unsigned short QRX4ExitMacGen(const char*, unsigned char* data, unsigned short length, unsigned char*) {
    const char* v = std::getenv("QRX_TEST_FAIL_EXIT");
    // data is the record from its kind field: the API id, in the server's order, at 2.
    return v && std::strcmp(v, "macgen") == 0 && length >= 4 && data[2] == 12 && data[3] == 0 ? 1 : 0;
}

}
