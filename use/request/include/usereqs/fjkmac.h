// The system's keyed message authentication function and the key encipherment
// built on it. A 16-byte key and a text give a 4-byte value, shown as 8
// upper-case hexadecimal characters. Every MAC, PAC and enciphered key the
// system stores or exchanges goes through these functions, so their results
// never change. Not thread-safe: one stepwise computation per process.
#pragma once

// The MAC of text under key in EBCDIC into result (8 characters, no
// terminator). Texts are EBCDIC; in the first pass lower-case letters count as
// upper-case ones. A text shorter than 32 bytes is extended in place to 32
// bytes (its area must hold 32). A key of fewer than 16 bytes gives its working
// key from its first 8 bytes; one of fewer than 8 bytes counts as if zero
// bytes filled it to 8 (nothing beyond its length is read). 0.
int fjkmac(const char* key, int keyLength, char* text, int textLength, char* result);

// The stepwise form: no case folding, no extension of short texts, and the
// result in ASCII. Init: 1 while a computation runs, else 0. Next: 1 before an
// Init, else 0. End: 1 unless a part was fed, else 0 with the 8 characters;
// the computation ends. Break abandons a running computation: 0.
int fjkmacInit(const char* key, int keyLength);
int fjkmacNext(const char* part, int length);
int fjkmacEnd(char* result);
int fjkmacBreak();

// fjkmac for ASCII texts of at most 32 bytes. fjkmaca4 converts the key text
// and the text to EBCDIC in place, computes, and converts the key text back
// over its length, the text back over 32 bytes (its whole length when longer)
// and the result to ASCII; fjkmaca3 takes a binary key and converts only the
// text and the result. 0.
int fjkmaca4(char* keyText, int keyLength, char* text, int textLength, char* result);
int fjkmaca3(const char* key, int keyLength, char* text, int textLength, char* result);

// Enciphers or deciphers (the same call) 16 bytes: output = input XOR a
// keystream made from the 16-byte seed under the 8-byte key. input and output
// may be the same area. 0.
int fjkst1(const unsigned char* seed, const unsigned char* key, const unsigned char* input, unsigned char* output);

// Extends a single-length key (half length 8) to 16 bytes in place; other
// lengths leave it as it is.
void key_padding(unsigned char* key, int halfLength);
