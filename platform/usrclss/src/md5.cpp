// QRXUmd5 on OpenSSL's MD5 context. The context functions are the deprecated
// low-level ones because the object must be a plain value with nothing to
// free; the digest itself is the standard one.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "usrclss/md5.h"

#include <cstring>

QRXUmd5::QRXUmd5() { MD5_Init(&context_); }

void QRXUmd5::Update(unsigned char* data, long length) {
    if (!data || length <= 0) return;
    MD5_Update(&context_, data, static_cast<size_t>(length));
}

void QRXUmd5::digestBytes(unsigned char (&digest)[16]) const {
    // Finishing a copy keeps the running state, so the object can be asked again.
    MD5_CTX copy = context_;
    MD5_Final(digest, &copy);
}

const QRXString QRXUmd5::Final() {
    digestBytes(digest_);
    char text[17];
    std::memcpy(text, digest_, 16);
    text[16] = '\0';
    return QRXString(text);
}
