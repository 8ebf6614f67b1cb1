// Fixed-field helpers for zero-terminated texts, as the record and command-line
// code of the system uses them.
#pragma once

extern "C" {

// Ends text at its first c; no change when there is none.
void trunc_from(char* text, char c);

// Copies text up to its first blank or its end into field, at most size
// characters, and fills the rest of the size characters with zero bytes. A word of
// size or more characters fills the field without a terminator. Returns field.
char* strtran(char* field, const char* text, unsigned short size);

// 1 when text is empty or holds blanks only, else 0.
unsigned short blank_string(const char* text);

// Copies at most size - 1 characters of src and always terminates dst; a size of
// 1 or less gives the empty text.
void stccpy(char* dst, const char* src, int size);

// Copies the first min(strlen(src), size) characters of src without their
// trailing blanks and zero bytes into dst (terminated); returns the length copied.
long m_trim(char* dst, const char* src, long size);

// The first character of text that is not a blank, a tab or a line feed (the
// terminator when there is none).
char* stpblk(const char* text);

// 0 when path is an existing directory, else 8.
int QrxCheckForDirectory(const char* path, int* unused);

}
