// QRXUmd5: the MD5 digest (RFC 1321) with which the system makes the digests of
// user passwords. The digest is computed by OpenSSL; this class keeps the
// system's own form of the result.
#pragma once

#include <openssl/md5.h>

#include "basetool/qrxstring.h"

class QRXUmd5 {
public:
    // Count 0, state at the MD5 initial values.
    QRXUmd5();
    ~QRXUmd5() = default;

    // Hashes length bytes (nothing for a length of 0 or less).
    void Update(unsigned char* data, long length);

    // The digest as a text: the 16 digest bytes as they are, ending before the
    // first zero byte (so a digest with a zero byte gives a shorter string; no
    // hexadecimal). This is the form shown and kept by older rows; a stored
    // digest that is compared must use digestBytes, which keeps all 16 bytes.
    // The object is not reset: a later call gives the same value.
    const QRXString Final();

    // The whole 16-byte digest of the bytes hashed so far.
    void digestBytes(unsigned char (&digest)[16]) const;

private:
    MD5_CTX context_;
    unsigned char digest_[16] = {};
};
