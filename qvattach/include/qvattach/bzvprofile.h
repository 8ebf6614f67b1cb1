// Single keys of the common section "ZVQATTACHMENT" of an attachment profile,
// profile file names, and the password's secure form. Shared by qvattch and
// qvpasswd. The secure form is obfuscation, not encryption: the key is a
// setting of the installation (QVATTCH_PROFILE_KEY), with a built-in default.
#pragma once

#include <string>

constexpr const char* BZV_COMMON_SECTION = "ZVQATTACHMENT";
constexpr const char* BZV_SECURE_PREFIX = "<SECURE_0x";

// Results of the profile functions.
enum : int {
    BZV_PROF_OK = 0,
    BZV_PROF_NOT_READABLE = 52,
    BZV_PROF_NOT_WRITABLE = 53,
    BZV_PROF_NO_COMMON = 201,
    BZV_PROF_NO_VALUE = 204,
    BZV_PROF_EMPTY_OR_LONG = 206,
    BZV_PROF_FOUND = 207,
    BZV_PROF_NO_NAME = 37,
};

// 0 the profile is usable; 52 the full name cannot be built or the file is not
// readable; 53 not readable and writable; 201 no common section. buffer and
// size are not used.
int BzvCheckProfile(const char* profile, char* buffer, int size);
// Alias "U" (ZBLUser), "P" (ZBLPwd), "PF" (is ZBLPwd in secure form?) or a
// common key: 207 with the value in result (100 bytes); 204 alias unknown, key
// absent or empty; 0 the name cannot be built, or "PF" and the password is
// plain. For "P" a secure password comes back as its scrambled bytes in
// decimal text, three digits per byte.
int BzvGetKeyValue(const char* alias, const char* profile, char* result, int traceSwitch);
// 1 when ZBLPwd is stored in secure form, else 204.
int BzvIsEncrypt(const char* profile, int traceSwitch);
// 1 written, 0 failed. ZBLUser is written as given; every other key takes the
// scrambled value in decimal text and stores it in secure form (a comment of
// the old "P" line is kept, five blanks after the value). "PF" writes nothing: 1.
int BzvWriteKey(const char* alias, const char* profile, const char* value, int traceSwitch);

// The default profile: $QRX_PATH/INSTANCES/$QRXD_IPC_DIR.ATN ("" without QRX_PATH).
// A part that would not fit into size ends the name before it.
void CreateDefCfgFilename(char* buffer, int size);
std::string BzvDefaultProfileName();
// The full name of a profile name: the default for "", a name with "/" as
// given, else relative to the current directory; ".ATN" appended when the last
// part has no extension. 0, or 52 when it cannot be built or is not readable.
int BzvFullProfileName(const char* name, std::string* full);
// True when the name's extension is "ATN" (any case) or it has none.
bool BzvProfileExtensionOk(const char* name);
// A common key by item number: 0 with the value; 206 empty or longer than size
// allows; 37 no profile name or not buildable.
int BzvReadCommonItem(const char* profile, int item, std::string* value, size_t size = 256);

// A value as read: leading blanks skipped, ended at the first character that is
// neither a letter, a digit nor punctuation, or at "#" or ";".
std::string BzvTrimValue(const std::string& raw);
// True when text is in secure form for a key of maxLength.
bool BzvIsSecureForm(const std::string& text, int maxLength);
// Bytes (the scrambled value) as the secure form.
std::string BzvEncodeSecure(const std::string& bytes);
// The bytes of a secure form: false when it is none or broken.
bool BzvDecodeSecure(const std::string& text, int maxLength, std::string* bytes);
// Bytes as decimal text, three digits per byte, and back (false for broken text).
std::string BzvBytesToDecimal(const std::string& bytes);
bool BzvDecimalToBytes(const std::string& decimal, std::string* bytes);
// Scrambles (or descrambles) with the attachment's key, length kept.
std::string BzvScramblePassword(const std::string& bytes);
// True while the built-in key is used (QVATTCH_PROFILE_KEY unset or not 16
// hexadecimal digits): the callers warn.
bool BzvProfileKeyIsDefault();
