// Transport protection through OpenSSL: PBKDF2-HMAC-SHA256, AES-256-CTR and
// HMAC-SHA256. Key material is wiped when it is no longer needed.
#include "protection.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include "basetool/wipe.h"

namespace bksys {

namespace {

// AES-256-CTR of n bytes in place under key from the counter block iv.
void ctr(const unsigned char* key, const unsigned char* iv, unsigned char* data, size_t n) {
    // CTR mode XORs a key stream onto the data, so the same call enciphers and deciphers, and the
    // length stays n without padding.
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int out = 0;
    if (c && EVP_EncryptInit_ex(c, EVP_aes_256_ctr(), nullptr, key, iv) == 1)
        EVP_EncryptUpdate(c, data, &out, data, static_cast<int>(n));
    EVP_CIPHER_CTX_free(c);
}

void putBig(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

}  // namespace

TransportKeys::TransportKeys() { std::memset(this, 0, sizeof *this); }
TransportKeys::~TransportKeys() { wipeSecret(this, sizeof *this); }

bool deriveKeys(const char* password, const unsigned char* salt, uint32_t iterations, TransportKeys* keys) {
    char text[8];
    std::memset(text, ' ', sizeof text);
    // At most 8 characters count, and a shorter password is filled with blanks: AB is derived as
    // AB and six blanks. Writing and reading must agree on this, or the keys differ.
    std::memcpy(text, password, strnlen(password, 8));
    unsigned char out[96];
    const bool ok = PKCS5_PBKDF2_HMAC(text, sizeof text, salt, 16, static_cast<int>(iterations), EVP_sha256(),
                                      sizeof out, out) == 1;
    // One derivation gives three separate 32-byte keys. Which part serves which purpose belongs to
    // the file format; swapping them makes existing files unreadable.
    std::memcpy(keys->stk, out, 32);
    std::memcpy(keys->record, out + 32, 32);
    std::memcpy(keys->mac, out + 64, 32);
    wipeSecret(out, sizeof out);
    wipeSecret(text, sizeof text);
    return ok;
}

bool newSalt(unsigned char* salt) { return RAND_bytes(salt, 16) == 1; }

// The counter block is fixed, so keys.stk must encipher this one block only; a second one would
// get the same key stream. Calling it again deciphers.
void cipherStk(const TransportKeys& keys, unsigned char* stk16) {
    const unsigned char iv[16] = {};
    ctr(keys.stk, iv, stk16, 16);
}

void cipherRecord(const TransportKeys& keys, uint32_t volume, uint32_t record, unsigned char* data, size_t n) {
    unsigned char iv[16] = {};
    // Volume and record number fill four bytes each and the last eight count blocks: volume 1,
    // record 2 starts at 00000001 00000002 and eight zero bytes. A pair must not repeat under one
    // key, and reading needs the same numbers.
    putBig(iv, volume);
    putBig(iv + 4, record);
    ctr(keys.record, iv, data, n);
}

FileMac::FileMac(const TransportKeys& keys) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* c = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    // The context keeps its own reference to the algorithm, so this one can be released here.
    EVP_MAC_free(mac);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    if (c) EVP_MAC_init(c, keys.mac, sizeof keys.mac, params);
    context_ = c;
}

FileMac::~FileMac() { EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(context_)); }

void FileMac::add(const void* data, size_t n) {
    if (context_) EVP_MAC_update(static_cast<EVP_MAC_CTX*>(context_), static_cast<const unsigned char*>(data), n);
}

std::string FileMac::end() {
    unsigned char out[32] = {};
    size_t n = 0;
    if (context_) EVP_MAC_final(static_cast<EVP_MAC_CTX*>(context_), out, &n, sizeof out);
    return hex(out, sizeof out);
}

// Writer and reader must add the same ranges in the same order: bytes 8 to 20, byte 31, and 48 up
// to but not including kHmacAt.
void addHeaderFields(FileMac& mac, const unsigned char* header) {
    mac.add(header + 8, 13);
    mac.add(header + 31, 1);
    mac.add(header + 48, kHmacAt - 48);
}

std::string hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// n counts bytes, so text must hold 2 * n digits. On false, the bytes before the bad pair are
// already written.
bool unhex(const char* text, size_t n, unsigned char* bytes) {
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < n; ++i) {
        const int hi = value(text[2 * i]), lo = value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

}  // namespace bksys
