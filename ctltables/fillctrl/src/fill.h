// Inside the installation fill: the log file and traces, the connection steps,
// the fills of the two databases and their parts. Every part prints its failure
// on standard output with the fill's own texts and returns false (or a result
// code where it has one); the main program turns that into the exit code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace fill {

// The program name, also the name of the private control table segment.
constexpr const char* kProgramName = "fillctrl";
// Longest SMIPATH or LOGFILE argument, and longest file name built from SMIPATH.
constexpr std::size_t kMaxArgument = 257;
constexpr std::size_t kMaxFileName = 256;
// The module the fill traces under.
constexpr const char* kModule = "qrxcwcnt";

// The log file given on the command line (null when none).
extern FILE* logFile;
// One log line "FCN=%s, rc=%d, rs=%d, msg=%s\n".
void logLine(const char* function, int rc, int reason, const char* message);

// A trace record under the blank component and the fill's module.
void trace(int level, const char* function, int rc, int reason, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 7, 8)));
#define FILL_TRACE(level, function, rc, reason, ...) \
    ::fill::trace((level), (function), (rc), (reason), __FILE__, __LINE__, __VA_ARGS__)

// prefix (ending with "/") followed by name, when it fits kMaxFileName.
bool buildPath(const std::string& prefix, const std::string& name, std::string* path);

// Connect: "already connected" counts as success; a database that must be
// restarted is restarted and the restart's code taken. Release: "no
// connection" counts as success.
// Makes the database with the installation's schema when it does not exist yet.
int32_t ensureDatabase(const char* alias);
int32_t startUsingDatabase(const char* alias);
int32_t stopUsingDatabase(const char* alias);

// The fills. prefix is SMIPATH with its "/".
bool fillMessageDatabase();
bool fillControlDatabase(const std::string& prefix);

// Parts of the control database fill, on the current connection.
// Loads "currency.txt" of prefix into QRXCCURR (emptied by the caller).
bool loadCurrencyFile(const std::string& prefix);
// The initial user "zibol": 0 or the last SQL code (or 8 without memory).
int32_t insertInitialUser();
// The initial password: the setting QRX_INITIAL_PASSWORD, else the built-in
// default (with a warning on standard error and in the trace).
std::string initialPassword();
// False, after one line naming the setting and both lengths, when the setting
// QRX_INITIAL_PASSWORD is longer than the logon takes (8 characters).
bool initialPasswordFits();
// The padding of the password digests: the setting QRX_PASSWORD_PADDING, else
// the built-in default, with a warning.
std::string passwordPadding();
// True when the installation has its storage key (the key settings file, else
// QRX_ZOV_STORAGE_KEY); else false, with the line that names the setting.
bool zovStorageKeyKnown();
// The ZOV key settings file of the instance (storage key of the secure
// transmission key from QRX_ZOV_STORAGE_KEY; the login and select key tables):
// made once, kept afterwards.
bool makeZovKeySettings();
// Loads the image files of prefix into the private segment and saves the
// control tables into the database: true on success (warnings included).
bool loadAndSaveControlTables(const std::string& prefix);

}  // namespace fill
