// Profile keys, names and the password's secure form; see bzvprofile.h.
#include "qvattach/bzvprofile.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "basetool/scramble.h"
#include "basetool/wipe.h"
#include "qvattach/bzvini.h"
#include "qvattach/bzvkeywords.h"

namespace {

// The attachment's built-in key, used while the installation names none.
const unsigned char builtInKey[BZV_SCRAMBLE_KEY] = {0x5A, 0x49, 0x42, 0x51, 0x56, 0x49, 0x41, 0x31};

bool profileKey(unsigned char* key) {
    const char* setting = std::getenv("QVATTCH_PROFILE_KEY");
    if (setting && std::strlen(setting) == 2 * BZV_SCRAMBLE_KEY) {
        bool ok = true;
        for (unsigned i = 0; i < BZV_SCRAMBLE_KEY && ok; ++i) {
            unsigned v = 0;
            ok = std::isxdigit(static_cast<unsigned char>(setting[2 * i])) &&
                 std::isxdigit(static_cast<unsigned char>(setting[2 * i + 1])) &&
                 std::sscanf(setting + 2 * i, "%2x", &v) == 1;
            key[i] = static_cast<unsigned char>(v);
        }
        if (ok) return true;
    }
    std::memcpy(key, builtInKey, sizeof builtInKey);
    return false;
}

int aliasItem(const char* alias) {
    if (!alias) return -1;
    if (std::strcmp(alias, "U") == 0) return BZV_ITEM_ZBLUSER;
    if (std::strcmp(alias, "P") == 0 || std::strcmp(alias, "PF") == 0) return BZV_ITEM_ZBLPWD;
    const int row = BzvKeywordIndex(alias, BZV_KW_COMMON);
    return row < 0 || std::strcmp(alias, "QVQMgrName*") == 0 ? -1 : BzvKeywords()[row].item;
}

int maxLengthOfItem(int item) { return BzvKeywordMaxLength(BzvKeywordOfItem(item)); }

}  // namespace

bool BzvProfileKeyIsDefault() {
    unsigned char key[BZV_SCRAMBLE_KEY];
    const bool set = profileKey(key);
    wipeSecret(key, sizeof key);
    return !set;
}

std::string BzvScramblePassword(const std::string& bytes) {
    unsigned char key[BZV_SCRAMBLE_KEY];
    profileKey(key);
    std::string out = bytes;
    BzvScrambleData(key, reinterpret_cast<unsigned char*>(out.data()), out.size());
    wipeSecret(key, sizeof key);
    return out;
}

std::string BzvTrimValue(const std::string& raw) {
    size_t i = 0;
    while (i < raw.size() && std::isspace(static_cast<unsigned char>(raw[i]))) ++i;
    size_t j = i;
    while (j < raw.size()) {
        const unsigned char c = static_cast<unsigned char>(raw[j]);
        if (!(std::isalnum(c) || std::ispunct(c)) || c == '#' || c == ';') break;
        ++j;
    }
    return raw.substr(i, j - i);
}

bool BzvIsSecureForm(const std::string& text, int maxLength) {
    const size_t prefix = std::strlen(BZV_SECURE_PREFIX);
    return text.size() > prefix + 1 && text.compare(0, prefix, BZV_SECURE_PREFIX) == 0 && text.back() == '>' &&
           static_cast<int>(text.size()) > maxLength;
}

std::string BzvEncodeSecure(const std::string& bytes) {
    std::string out = BZV_SECURE_PREFIX;
    char hex[3];
    for (unsigned char c : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", c);
        out += hex;
    }
    return out + ">";
}

bool BzvDecodeSecure(const std::string& text, int maxLength, std::string* bytes) {
    if (!BzvIsSecureForm(text, maxLength)) return false;
    const size_t prefix = std::strlen(BZV_SECURE_PREFIX);
    const std::string digits = text.substr(prefix, text.size() - prefix - 1);
    if (digits.size() % 2) return false;
    bytes->clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(digits[i])) || !std::isxdigit(static_cast<unsigned char>(digits[i + 1])))
            return false;
        bytes->push_back(static_cast<char>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
}

std::string BzvBytesToDecimal(const std::string& bytes) {
    std::string out;
    char d[4];
    for (unsigned char c : bytes) {
        std::snprintf(d, sizeof d, "%03d", c);
        out += d;
    }
    return out;
}

bool BzvDecimalToBytes(const std::string& decimal, std::string* bytes) {
    if (decimal.size() % 3) return false;
    bytes->clear();
    for (size_t i = 0; i < decimal.size(); i += 3) {
        int v = 0;
        for (size_t k = i; k < i + 3; ++k) {
            if (!std::isdigit(static_cast<unsigned char>(decimal[k]))) return false;
            v = v * 10 + (decimal[k] - '0');
        }
        if (v > 255) return false;
        bytes->push_back(static_cast<char>(v));
    }
    return true;
}

std::string BzvDefaultProfileName() {
    const char* root = std::getenv("QRX_PATH");
    if (!root || !*root) return "";
    const char* ipc = std::getenv("QRXD_IPC_DIR");
    std::string name = root;
    if (name.back() != '/') name += '/';
    return name + "INSTANCES/" + (ipc ? ipc : "") + ".ATN";
}

void CreateDefCfgFilename(char* buffer, int size) {
    if (!buffer || size < 1) return;
    buffer[0] = '\0';
    const char* root = std::getenv("QRX_PATH");
    if (!root || !*root) return;
    const char* ipc = std::getenv("QRXD_IPC_DIR");
    std::string parts[] = {root, std::string(root)[std::strlen(root) - 1] == '/' ? "" : "/", "INSTANCES/", ipc ? ipc : "",
                           ".", "ATN"};
    std::string name;
    for (const auto& p : parts) {
        if (static_cast<int>(name.size() + p.size()) >= size) break;
        name += p;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
}

namespace {
bool hasExtension(const std::string& name) {
    const size_t slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = last.rfind('.');
    return dot != std::string::npos && dot > 0 && last[dot - 1] != '.';
}
}  // namespace

int BzvFullProfileName(const char* name, std::string* full) {
    std::string n = name ? name : "";
    if (n.empty()) {
        n = BzvDefaultProfileName();
        if (n.empty()) return BZV_PROF_NOT_READABLE;
    } else if (n.find('/') == std::string::npos) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return BZV_PROF_NOT_READABLE;
        n = std::string(cwd) + "/" + n;
    }
    if (!hasExtension(n)) n += ".ATN";
    *full = n;
    return access(n.c_str(), R_OK) == 0 ? 0 : BZV_PROF_NOT_READABLE;
}

bool BzvProfileExtensionOk(const char* name) {
    const std::string n = name ? name : "";
    if (!hasExtension(n)) return true;
    return strcasecmp(n.c_str() + n.rfind('.') + 1, "ATN") == 0;
}

int BzvCheckProfile(const char* profile, char*, int) {
    std::string full;
    if (BzvFullProfileName(profile, &full) != 0) return BZV_PROF_NOT_READABLE;
    if (access(full.c_str(), R_OK | W_OK) != 0) return BZV_PROF_NOT_WRITABLE;
    BzvIniFile ini;
    std::vector<std::string> lines;
    if (!ini.load(full) || !ini.sectionLines(BZV_COMMON_SECTION, &lines)) return BZV_PROF_NO_COMMON;
    return 0;
}

int BzvReadCommonItem(const char* profile, int item, std::string* value, size_t size) {
    std::string full;
    if (!profile) return BZV_PROF_NO_NAME;
    if (BzvFullProfileName(profile, &full) != 0 && full.empty()) return BZV_PROF_NO_NAME;
    BzvIniFile ini;
    std::string raw;
    if (!ini.load(full) || !ini.value(BZV_COMMON_SECTION, BzvItemName(item), &raw)) return BZV_PROF_EMPTY_OR_LONG;
    *value = BzvTrimValue(raw);
    if (value->empty() || value->size() >= size) return BZV_PROF_EMPTY_OR_LONG;
    return 0;
}

int BzvGetKeyValue(const char* alias, const char* profile, char* result, int) {
    const int item = aliasItem(alias);
    if (item < 0) return BZV_PROF_NO_VALUE;
    std::string full;
    if (BzvFullProfileName(profile, &full) != 0) return 0;
    BzvIniFile ini;
    std::string raw;
    if (!ini.load(full) || !ini.value(BZV_COMMON_SECTION, BzvItemName(item), &raw)) return BZV_PROF_NO_VALUE;
    if (raw.size() > 99) raw.resize(99);  // the caller's 100 bytes
    std::string v = BzvTrimValue(raw);
    if (v.empty()) return BZV_PROF_NO_VALUE;
    const int maxLength = maxLengthOfItem(item);
    if (std::strcmp(alias, "PF") == 0) return BzvIsSecureForm(v, maxLength) ? BZV_PROF_FOUND : 0;
    std::string bytes;
    if (std::strcmp(alias, "P") == 0 && BzvDecodeSecure(v, maxLength, &bytes)) {
        v = BzvBytesToDecimal(bytes);
        wipeSecret(bytes.data(), bytes.size());
        if (v.size() > 99) v.resize(99 - 99 % 3);
    }
    std::memcpy(result, v.c_str(), v.size() + 1);
    return BZV_PROF_FOUND;
}

int BzvIsEncrypt(const char* profile, int traceSwitch) {
    char buf[100];
    return BzvGetKeyValue("PF", profile, buf, traceSwitch) == BZV_PROF_FOUND ? 1 : BZV_PROF_NO_VALUE;
}

int BzvWriteKey(const char* alias, const char* profile, const char* value, int) {
    if (alias && std::strcmp(alias, "PF") == 0) return 1;
    const int item = aliasItem(alias);
    if (item < 0 || !value) return 0;
    std::string text;
    if (item == BZV_ITEM_ZBLUSER) {
        text = value;
    } else {
        std::string bytes;
        if (!BzvDecimalToBytes(value, &bytes) || bytes.empty()) return 0;
        text = BzvEncodeSecure(bytes);
        wipeSecret(bytes.data(), bytes.size());
    }
    std::string full;
    if (BzvFullProfileName(profile, &full) != 0) return 0;
    const char* key = BzvItemName(item);
    if (std::strcmp(alias, "P") == 0) {
        BzvIniFile ini;
        std::string old;
        if (ini.load(full) && ini.value(BZV_COMMON_SECTION, key, &old)) {
            const size_t comment = old.find_first_of("#;");
            if (comment != std::string::npos) text += "     " + old.substr(comment);
        }
    }
    return BzvIniFile::writeKey(full, BZV_COMMON_SECTION, key, text) ? 1 : 0;
}
