// The transport protection of own-system key files. New files: three keys
// derived from the protection password and the file's salt; the first
// enciphers the STK of the header, the second each record (AES-256-CTR, the
// counter block from the volume and the record number), the third keys the
// HMAC over the file. Old files: the record scrambler of bkutilty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bksys {

// Where the header keeps the new protection (in its blank bytes 72-411).
constexpr int kMarkerAt = 72;
constexpr char kMarker[] = "PBKDF2S2";
constexpr int kSaltAt = 80;        // 32 hexadecimal characters
constexpr int kIterationsAt = 112;  // 8 digits
constexpr int kHmacAt = 120;        // 64 hexadecimal characters, in the last volume
constexpr uint32_t kIterations = 600000;

struct TransportKeys {
    unsigned char stk[32];
    unsigned char record[32];
    unsigned char mac[32];
    TransportKeys();
    ~TransportKeys();
    TransportKeys(const TransportKeys&) = delete;
    TransportKeys& operator=(const TransportKeys&) = delete;
};

// The 8 characters of the password (blank-padded) and the salt give the keys. false on failure.
bool deriveKeys(const char* password, const unsigned char* salt, uint32_t iterations, TransportKeys* keys);
// A fresh random salt. false on failure.
bool newSalt(unsigned char* salt);
// Enciphers or deciphers (the same call) n bytes in place.
void cipherStk(const TransportKeys& keys, unsigned char* stk16);
void cipherRecord(const TransportKeys& keys, uint32_t volume, uint32_t record, unsigned char* data, size_t n);

// An HMAC-SHA256 computed piece by piece.
class FileMac {
public:
    explicit FileMac(const TransportKeys& keys);
    ~FileMac();
    FileMac(const FileMac&) = delete;
    FileMac& operator=(const FileMac&) = delete;
    void add(const void* data, size_t n);
    // The 64 upper-case hexadecimal characters; the computation ends.
    std::string end();

private:
    void* context_;
};

// The header bytes the HMAC covers besides the records: version, KMA,
// complete flag, STK check value, protected STK, marker, salt and iterations.
void addHeaderFields(FileMac& mac, const unsigned char* header);

std::string hex(const unsigned char* bytes, size_t n);
bool unhex(const char* text, size_t n, unsigned char* bytes);

}  // namespace bksys
