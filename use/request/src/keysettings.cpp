// The key settings file of the instance. Layout, one item per line:
//   storage-key <16 hexadecimal digits>
//   login <nnn> <8 hexadecimal digits>      600 lines, nnn = 000 to 599
//   select <nnn> <8 hexadecimal digits>     600 lines
//   transform-operand <32 hexadecimal digits>   optional
//   keyfile-key <16 hexadecimal digits>         optional, last
// A file that cannot be read whole is not used, so that a damaged file never
// gives half its keys. The storage key has no built-in value: without the file,
// the setting QRX_ZOV_STORAGE_KEY of the process gives it (the installation fill,
// the tests), and without either no key is enciphered or deciphered.
#include "usereqs/keysettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "authconst.h"
#include "basetool/wipe.h"
#include "loglibry/loglibry.h"
#include "rdx/instance.h"

namespace {

const char* const kFileName = "qrxzovky";
// The key file protection key that every installation has unless it names another.
const unsigned char kDefaultKeyFileKey[8] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
const char* const kStorageKeySetting = "QRX_ZOV_STORAGE_KEY";
const char* const kNoStorageKey =
    "The installation's storage key is missing: set QRX_ZOV_STORAGE_KEY (16 hexadecimal digits) for the "
    "installation fill; no key is enciphered or deciphered without it.";

// The table entries are 8 hexadecimal characters without a terminator. The struct holds plain
// bytes only, which lets it be copied, compared and wiped as memory.
struct Settings {
    unsigned char storageKey[8];
    char login[TPZ_KEY_TABLE_SIZE][8];
    char select[TPZ_KEY_TABLE_SIZE][8];
    unsigned char operand[16];
    unsigned char keyFileKey[8];
    // storageKey means something only when this is true.
    bool haveStorageKey;
};

// Filled by load(), which the functions that read it call first.
Settings settings;
bool loaded = false;

void defaultTable(uint32_t seed, char (&table)[TPZ_KEY_TABLE_SIZE][8]) {
    uint32_t x = seed;
    for (auto& key : table) {
        // The product wraps at 32 bits. The first entry is already one step past the seed: seed 0
        // gives 3C6EF35F. The same seed gives the same table again, so changing these numbers
        // would change the keys of installations on the built-in tables.
        x = x * 1664525u + 1013904223u;
        char text[9];
        std::snprintf(text, sizeof text, "%08X", x);
        std::memcpy(key, text, 8);
    }
}

Settings defaults() {
    // The empty braces leave haveStorageKey false. The storage key is the one item that gets no
    // built-in value here.
    Settings s{};
    defaultTable(tpzconst::kDefaultLoginSeed, s.login);
    defaultTable(tpzconst::kDefaultSelectSeed, s.select);
    std::memcpy(s.operand, tpzconst::kDefaultTransformOperand, 16);
    std::memcpy(s.keyFileKey, kDefaultKeyFileKey, 8);
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool allHex(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (hexValue(text[i]) < 0) return false;
    return true;
}

bool parseHex(const char* hex, unsigned char* key, std::size_t bytes) {
    // The length must be exact and all digits are checked before the first byte is stored, so a
    // refused text leaves key unchanged.
    if (std::strlen(hex) != 2 * bytes || !allHex(hex, 2 * bytes)) return false;
    for (std::size_t i = 0; i < bytes; ++i)
        key[i] = static_cast<unsigned char>(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]));
    return true;
}

bool parseKey(const char* hex, unsigned char* key) { return parseHex(hex, key, 8); }

// Writes the text that parse() reads. Order, blanks and numbering must agree in both, or a newly
// made file would be refused.
std::string render(const Settings& s) {
    std::string out = "storage-key ";
    char line[40];
    for (unsigned char b : s.storageKey) {
        std::snprintf(line, sizeof line, "%02X", b);
        out += line;
    }
    out += "\n";
    for (int i = 0; i < TPZ_KEY_TABLE_SIZE; ++i) {
        // The precision of 8 is needed because an entry has no terminator; without it the print
        // would run on into the next one.
        std::snprintf(line, sizeof line, "login %03d %.8s\n", i, s.login[i]);
        out += line;
    }
    for (int i = 0; i < TPZ_KEY_TABLE_SIZE; ++i) {
        std::snprintf(line, sizeof line, "select %03d %.8s\n", i, s.select[i]);
        out += line;
    }
    // The operand's line only for another than the built-in value: a file
    // without it means the built-in one, as files made before it had a setting.
    if (std::memcmp(s.operand, tpzconst::kDefaultTransformOperand, sizeof s.operand) != 0) {
        out += "transform-operand ";
        for (unsigned char b : s.operand) {
            std::snprintf(line, sizeof line, "%02X", b);
            out += line;
        }
        out += "\n";
    }
    // Left out when it has the built-in value, like the operand. It must stay the last line, as
    // parse() takes whatever follows the operand for this item.
    if (std::memcmp(s.keyFileKey, kDefaultKeyFileKey, sizeof s.keyFileKey) != 0) {
        out += "keyfile-key ";
        for (unsigned char b : s.keyFileKey) {
            std::snprintf(line, sizeof line, "%02X", b);
            out += line;
        }
        out += "\n";
    }
    // The line buffer held digits of the keys. The returned text holds them too, and wiping that
    // is up to the caller.
    wipeSecret(line, sizeof line);
    return out;
}

// A table seed: 8 hexadecimal digits. Null or empty keeps seed.
bool parseSeed(const char* hex, uint32_t* seed) {
    if (!hex || !*hex) return true;
    unsigned char b[4];
    // Highest byte first, so 00000100 gives 256. A bad text leaves the seed as it was.
    if (!parseHex(hex, b, 4)) return false;
    *seed = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    return true;
}

// Parses the whole file text into s: true when every line is right.
bool parse(const std::string& text, Settings* s) {
    std::size_t at = 0;
    auto nextLine = [&](std::string* line) {
        // Hands out one line without its newline and moves on. A last line without a newline is
        // accepted too.
        if (at >= text.size()) return false;
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        *line = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string line;
    if (!nextLine(&line) || line.compare(0, 12, "storage-key ") != 0 || !parseKey(line.c_str() + 12, s->storageKey))
        return false;
    s->haveStorageKey = true;
    for (int table = 0; table < 2; ++table) {
        const char* word = table == 0 ? "login " : "select ";
        const std::size_t w = std::strlen(word);
        for (int i = 0; i < TPZ_KEY_TABLE_SIZE; ++i) {
            char number[5];
            std::snprintf(number, sizeof number, "%03d ", i);
            // A login line is exactly 6 + 4 + 8 = 18 characters, such as "login 007 1234ABCD". The
            // number must be the one expected, so a missing, doubled or swapped line refuses the
            // file.
            if (!nextLine(&line) || line.size() != w + 4 + 8 || line.compare(0, w, word) != 0 ||
                line.compare(w, 4, number) != 0 || !allHex(line.c_str() + w + 4, 8))
                return false;
            std::memcpy(table == 0 ? s->login[i] : s->select[i], line.c_str() + w + 4, 8);
        }
    }
    // Set before the optional lines are looked at, so a file without them gives the built-in
    // values.
    std::memcpy(s->operand, tpzconst::kDefaultTransformOperand, 16);
    std::memcpy(s->keyFileKey, kDefaultKeyFileKey, 8);
    // Looks ahead without using up the line, so that a keyfile-key line directly behind the tables
    // is left for the next step.
    if (at < text.size() && text.compare(at, 18, "transform-operand ") == 0) {
        if (!nextLine(&line) || !parseHex(line.c_str() + 18, s->operand, 16)) return false;
    }
    if (at < text.size()) {
        if (!nextLine(&line) || line.compare(0, 12, "keyfile-key ") != 0 || !parseKey(line.c_str() + 12, s->keyFileKey))
            return false;
    }
    // Anything after the last known item, even an empty line, makes the file invalid.
    return at >= text.size();
}

bool filePath(std::string* path) {
    std::string dir;
    if (rdx::instanceDirectory(&dir) != 0) return false;
    *path = dir + "/" + kFileName;
    return true;
}

bool readFile(const std::string& path, std::string* text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is repeated, not taken for the end of the file.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text->append(buffer, static_cast<std::size_t>(n));
        // A proper file has about 23,500 bytes. Reading stops soon after 100,000, and parse() then
        // refuses the text because of what follows the last item.
        if (text->size() > 100000) break;
    }
    wipeSecret(buffer, sizeof buffer);
    close(fd);
    return true;
}

// Fills settings at the first request: built-in values, then the file over them, or the storage
// key from the environment when there is no file.
void load() {
    if (loaded) return;
    // Set before the work, so a failed load is not repeated and its messages appear once until
    // tpz_reset_key_settings().
    loaded = true;
    settings = defaults();
    std::string path, text;
    const bool present = filePath(&path) && readFile(path, &text);
    if (present) {
        // Parsed into a separate area and copied over only when whole, so a file that breaks off
        // leaves the built-in values in place.
        Settings s{};
        if (parse(text, &s)) {
            settings = s;
        } else {
            QRXDiagLog("USEREQS", " ", "The ZOV key settings file cannot be read; the built-in key tables are used.",
                       "     ", 46, 46);
        }
        wipeSecret(&s, sizeof s);
        wipeSecret(text.data(), text.size());
    }
    // A damaged file gives no storage key: the keys at rest are under its own.
    if (!present) {
        const char* given = std::getenv(kStorageKeySetting);
        // The setting must be exactly 16 hexadecimal digits. Otherwise it counts as missing and
        // the message below is logged.
        settings.haveStorageKey = given && parseKey(given, settings.storageKey);
    }
    if (!settings.haveStorageKey)
        QRXDiagLog("USEREQS", " ", kNoStorageKey, "     ", '.', 'E');
    else if (std::memcmp(settings.storageKey, tpzconst::kDefaultStorageKey, 8) == 0)
        QRXDiagLog("USEREQS", " ",
                   "Warning: the built-in storage key of the secure transmission key is in use; "
                   "the installation should name its own.",
                   "     ", '.', '.');
    // The tables are compared with a fresh built-in set, so the warning also comes when a file
    // names the built-in values. One match among the three is enough.
    Settings builtIn = defaults();
    if (std::memcmp(settings.login, builtIn.login, sizeof builtIn.login) == 0 ||
        std::memcmp(settings.select, builtIn.select, sizeof builtIn.select) == 0 ||
        std::memcmp(settings.operand, builtIn.operand, sizeof builtIn.operand) == 0)
        QRXDiagLog("USEREQS", " ",
                   "Warning: a built-in login or select key table or the built-in key transform operand is in "
                   "use; the installation should name its own.",
                   "     ", '.', '.');
    wipeSecret(&builtIn, sizeof builtIn);
}

int tableKey(const char (&table)[TPZ_KEY_TABLE_SIZE][8], int n, char* first, char* second) {
    // Valid numbers are 0 to 599. Outside them the result is 4 and neither output is touched.
    if (n < 0 || n >= TPZ_KEY_TABLE_SIZE) return 4;
    // The 8 characters are split in two halves of 4, without terminators.
    std::memcpy(first, table[n], 4);
    std::memcpy(second, table[n] + 4, 4);
    return 0;
}

}  // namespace

// Makes the settings file once; a file already there is not replaced. The given values are checked
// first, then the instance and its directory, then an existing file, and last whether a storage
// key was given. An existing file is thus reported even when the key is missing.
int tpz_make_key_settings(const char* storageKeyHex, const char* loginSeedHex, const char* selectSeedHex,
                          const char* operandHex, const char* keyFileKeyHex) {
    Settings s = defaults();
    uint32_t loginSeed = tpzconst::kDefaultLoginSeed, selectSeed = tpzconst::kDefaultSelectSeed;
    // Null and empty both mean not given. For the seeds, the operand and the key file key the
    // built-in value then applies; the storage key is required further down.
    const bool keyGiven = storageKeyHex && *storageKeyHex;
    if ((keyGiven && !parseKey(storageKeyHex, s.storageKey)) ||
        !parseSeed(loginSeedHex, &loginSeed) || !parseSeed(selectSeedHex, &selectSeed) ||
        (operandHex && *operandHex && !parseHex(operandHex, s.operand, sizeof s.operand)) ||
        (keyFileKeyHex && *keyFileKeyHex && !parseKey(keyFileKeyHex, s.keyFileKey))) {
        wipeSecret(&s, sizeof s);
        return TPZ_KEYS_BAD_VALUE;
    }
    defaultTable(loginSeed, s.login);
    defaultTable(selectSeed, s.select);
    std::string path;
    if (!filePath(&path)) return TPZ_KEYS_NO_INSTANCE;
    const std::string dir = path.substr(0, path.rfind('/'));
    struct stat dirStat{};
    if (stat(dir.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) return TPZ_KEYS_WRITE_FAILED;
    struct stat st{};
    // lstat() does not follow a link, so a symbolic link of that name counts as existing even when
    // its target is gone.
    if (lstat(path.c_str(), &st) == 0) {
        wipeSecret(&s, sizeof s);
        return TPZ_KEYS_EXISTS;
    }
    if (!keyGiven) return TPZ_KEYS_NO_STORAGE_KEY;

    std::string text = render(s);
    wipeSecret(&s, sizeof s);
    // Written under a private name, then linked in place: the file is whole or
    // absent, and a second fill racing this one keeps the first file.
    const std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
    // Removes what an earlier process with the same number may have left; the exclusive open would
    // fail on it.
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        wipeSecret(text.data(), text.size());
        return TPZ_KEYS_WRITE_FAILED;
    }
    // A write that takes fewer bytes than given counts as failed.
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    wipeSecret(text.data(), text.size());
    struct stat fileStat{};
    // The file takes the group of the instance directory, and is changed only if it has another
    // one.
    ok = ok && fstat(fd, &fileStat) == 0 &&
         (fileStat.st_gid == dirStat.st_gid || fchown(fd, static_cast<uid_t>(-1), dirStat.st_gid) == 0);
    // Group reading is opened after the group is right, not before. fsync() comes before the link,
    // so the final name does not appear ahead of the contents.
    ok = ok && fchmod(fd, 0440) == 0 && fsync(fd) == 0;
    // close() stands first so that it runs even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    int rc = TPZ_KEYS_WRITE_FAILED;
    if (ok) {
        // link() fails when the name exists, where a rename would replace the file. That is what
        // lets the first of two fills win.
        if (link(temp.c_str(), path.c_str()) == 0)
            rc = TPZ_KEYS_OK;
        else if (errno == EEXIST)
            rc = TPZ_KEYS_EXISTS;
    }
    // Needed after success too: the contents stay under the final name and only the temporary one
    // goes.
    unlink(temp.c_str());
    return rc;
}

int tpz_key_transform_operand(unsigned char* operand) {
    load();
    std::memcpy(operand, settings.operand, 16);
    return 0;
}

int tpz_keyfile_key(unsigned char* key) {
    load();
    std::memcpy(key, settings.keyFileKey, 8);
    return 0;
}

int tpz_storage_key(unsigned char* key) {
    load();
    // Copied even when there is no storage key, so callers must go by the return code and not by
    // the bytes.
    std::memcpy(key, settings.storageKey, 8);
    return settings.haveStorageKey ? TPZ_KEYS_OK : TPZ_KEYS_NO_STORAGE_KEY;
}

// For programs that cannot go on without the storage key: when it is missing, the reason is also
// written to out, in addition to the log entry of load().
int tpz_require_storage_key(std::FILE* out) {
    load();
    if (settings.haveStorageKey) return TPZ_KEYS_OK;
    std::fprintf(out, "%s\n", kNoStorageKey);
    return TPZ_KEYS_NO_STORAGE_KEY;
}

int get_login(int n, char* first, char* second) {
    load();
    return tableKey(settings.login, n, first, second);
}

int get_select(int n, char* first, char* second) {
    load();
    return tableKey(settings.select, n, first, second);
}

void tpz_reset_key_settings() {
    // After this the next request loads again, reading the file and the environment afresh.
    wipeSecret(&settings, sizeof settings);
    loaded = false;
}
