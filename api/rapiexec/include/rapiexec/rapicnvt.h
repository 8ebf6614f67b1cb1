// The partner's conventions, chosen once per conversation by the conversion
// kind of the first record: numbers kept or reversed, texts kept or converted
// between the EBCDIC page and the ASCII-side page, and the conversion of
// fields by field id and of keys by key type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class RapiConversion {
public:
    // Kind "a" when kind is none of the three kinds.
    explicit RapiConversion(unsigned char kind = 'a');
    // The pages of kind "e": the system's by default; a test may name others.
    void setPages(const std::string& asciiPage, const std::string& ebcdicPage);

    unsigned char kind() const { return kind_; }
    uint16_t u16(uint16_t v) const;  // partner <-> server, both ways alike
    uint32_t u32(uint32_t v) const;
    uint16_t getU16(const unsigned char* p) const;  // reads a number in the partner's order
    uint32_t getU32(const unsigned char* p) const;
    void putU16(unsigned char* p, uint16_t v) const;
    void putU32(unsigned char* p, uint32_t v) const;

    // Converts length bytes in place (kind "e" only; the others keep them): the
    // length they take afterwards (never more than length). A failure keeps the
    // bytes and is logged (message 3766 or 3767); a result that grows is cut and
    // logged (3770).
    size_t textIn(unsigned char* text, size_t length) const;
    size_t textOut(unsigned char* text, size_t length) const;
    // "text n" inbound: the text up to its terminator, at most n characters,
    // converted, then a terminator after n characters. Kind "a": nothing.
    void textInCut(unsigned char* text, size_t n) const;
    // A field value by field id: inbound before QRXWriteField (area of at least
    // 2001 bytes), outbound after QRXReadField (2000 bytes).
    void fieldIn(unsigned field, unsigned char* value) const;
    void fieldOut(unsigned field, unsigned char* value) const;
    // A 17-byte key by key type, inbound.
    void keyIn(unsigned keyType, unsigned char* key) const;

private:
    size_t convert(unsigned char* text, size_t length, bool inbound) const;

    unsigned char kind_;
    bool reverse_ = false;
    bool convertTexts_ = false;
    bool convertFields_ = false;
    std::string ascii_, ebcdic_;
};
