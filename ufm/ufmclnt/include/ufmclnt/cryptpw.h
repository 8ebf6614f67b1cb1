// The product password digest: MD5 over the lower-cased user id followed by the
// password, with the installation's padding appended when that text is shorter
// than 10 characters. The padding is a setting of the installation (10 digits,
// by default 5820193746) that the installation fill writes once into a file of
// the instance that only its group can read; every program that makes or
// checks a digest reads it from there.
#pragma once

#include <cstddef>
#include <string>

#include "basetool/qrxstring.h"

// Length of the padding and of the text below which it is appended.
constexpr std::size_t UFM_PADDING_LENGTH = 10;
// Length of a whole digest.
constexpr std::size_t UFM_DIGEST_LENGTH = 16;

// Results of the functions below.
enum : int {
    UFM_PW_OK = 0,
    UFM_PW_EXISTS = 1,         // UFMCreatePadding: the file was there already and is kept
    UFM_PW_EMPTY = 4,          // an empty password has no digest (and never matches)
    UFM_PW_NO_PADDING = 8,     // the padding file is missing, unreadable or not 10 digits
    UFM_PW_NO_INSTANCE = 12,   // no instance directory (RDXINSTANCE not set)
    UFM_PW_WRITE_FAILED = 16,  // the padding file could not be made
};

// The digest as a text: the digest bytes up to the first zero byte (the form
// that is shown; a stored digest keeps all 16 bytes, see below). Empty for an
// empty password, and when the padding is needed but cannot be read, so that
// such a result never equals a stored digest. The third text is not used.
QRXString CryptZibolPassword(const char* userId, const char* password, const char* unused);
// The same over value strings (CryptZibolPassword hands its texts on to it).
QRXString CryptUserPassword(const QRXString& userId, const QRXString& password, const QRXString& unused);

// The whole 16-byte digest, for storing and comparing. UFM_PW_OK;
// UFM_PW_EMPTY for an empty password; UFM_PW_NO_PADDING or UFM_PW_NO_INSTANCE
// when the padding is needed and cannot be had (digest untouched then).
int CryptZibolPasswordDigest(const char* userId, const char* password, unsigned char (&digest)[UFM_DIGEST_LENGTH]);

// The padding file of the instance: "qrxpwpad" in the instance directory
// ($RDX_HOME/$RDXINSTANCE, owned by the instance's group). UFM_PW_OK or
// UFM_PW_NO_INSTANCE.
int UFMPaddingPath(std::string* path);

// The padding's value when the installation names none.
constexpr char UFM_DEFAULT_PADDING[] = "5820193746";

// True when padding is exactly 10 decimal digits.
bool UFMValidPadding(const char* padding);

// Makes the padding file once with padding (10 digits), mode 0440 with the
// group of the instance directory, put in place atomically so that it is
// either whole or absent. An existing valid file is kept (UFM_PW_EXISTS):
// digests already stored depend on it. UFM_PW_NO_PADDING when padding or an
// existing file is not valid; UFM_PW_WRITE_FAILED or UFM_PW_NO_INSTANCE.
int UFMCreatePadding(const char* padding);
