// qvpasswd: puts the attachment's user id and password (or the value of
// another key of the common section) into an attachment profile, the password
// in its secure form, so that the profile need not hold it in plain text.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bzvcommon/bzvcommon.h"
#include "qvattach/bzvprofile.h"

namespace {

const BzvString kStrings[] = {
    {256, "\nusage: %s <ProfileName> [<optional parameter>]"},
    {257, "<optional parameter>:"},
    {258, "   -n             set new user and password"},
    {259, "   -k <key>       set or secure the value of a key of the common section"},
    {260, "   -h | -?        get this help on usage"},
    {272, "\nEncryption utility.\n"},
    {0, nullptr},
};

constexpr size_t kMaxEntry = 98;  // characters of one console entry
constexpr size_t kMaxUserOrPassword = 8;

enum Kind { USER_ID, PASSWORD, VALUE };

void say(uint32_t kind, uint32_t number, const char* insert = nullptr) { BzvPrintMessage(0, kind | number, insert); }

void usage(const char* program) {
    BzvPrintResString(256, program);
    for (int n : {257, 258, 259, 260}) BzvPrintResString(n);
}

// One entry from the console after the prompt with the given number: the
// user id echoed, anything else shown as one "*" per character; Backspace
// takes the last character back. The terminal stops echoing before the
// prompt shows, so that an entry typed as soon as it shows is never echoed in
// the clear. Without a terminal a plain line is read.
bool readEntry(bool echo, uint32_t promptNumber, std::string* entry) {
    entry->clear();
    if (!isatty(STDIN_FILENO)) {
        say(BZV_INFO, promptNumber);
        char line[kMaxEntry + 2];
        if (!std::fgets(line, sizeof line, stdin)) return false;
        *entry = line;
        while (!entry->empty() && (entry->back() == '\n' || entry->back() == '\r')) entry->pop_back();
        return true;
    }
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    say(BZV_INFO, promptNumber);
    bool ok = false;
    for (char c; read(STDIN_FILENO, &c, 1) == 1;) {
        if (c == '\n' || c == '\r') {
            ok = true;
            break;
        }
        if (c == 0x7f || c == '\b') {
            if (!entry->empty()) {
                entry->pop_back();
                std::fputs("\b \b", stderr);
            }
        } else if (entry->size() < kMaxEntry && static_cast<unsigned char>(c) >= 0x20) {
            *entry += c;
            std::fputc(echo ? c : '*', stderr);
        }
        std::fflush(stderr);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fputc('\n', stderr);
    return ok;
}

// Asks until the entry is valid; false when the input ends.
bool prompt(Kind kind, std::string* value) {
    const uint32_t ask[] = {2110, 2111, 2112}, again[] = {0, 2113, 2114}, empty[] = {2105, 2106, 2107},
                   tooLong[] = {2108, 2109, 0};
    for (;;) {
        if (!readEntry(kind == USER_ID, ask[kind], value)) return false;
        if (kind != USER_ID) {
            std::string second;
            if (!readEntry(false, again[kind], &second)) return false;
            if (second != *value) {
                say(BZV_ERROR, 2104);
                continue;
            }
        }
        if (value->empty()) {
            say(BZV_ERROR, empty[kind]);
            continue;
        }
        if (tooLong[kind] && value->size() > kMaxUserOrPassword) {
            say(BZV_ERROR, tooLong[kind], std::to_string(kMaxUserOrPassword).c_str());
            continue;
        }
        return true;
    }
}

// The scrambled value as decimal text, three digits per byte, which the
// profile functions store in secure form.
std::string scrambled(const std::string& value, int trace) {
    const std::string text = BzvBytesToDecimal(BzvScramblePassword(value));
    if (trace) say(BZV_INFO, 2115);
    return text;
}

bool writeUser(const std::string& profile, const std::string& user, int trace) {
    if (!BzvWriteKey("U", profile.c_str(), user.c_str(), trace)) {
        say(BZV_ERROR, 2102, profile.c_str());
        return false;
    }
    say(BZV_INFO, 2116, "user id");
    return true;
}

bool writeSecure(const std::string& profile, const char* alias, const std::string& plain, uint32_t report,
                 const char* insert, int trace) {
    if (!BzvWriteKey(alias, profile.c_str(), scrambled(plain, trace).c_str(), trace)) {
        say(BZV_ERROR, 2102, profile.c_str());
        return false;
    }
    say(BZV_INFO, report, insert);
    return true;
}

// The present value of a key ("" when absent or empty).
std::string present(const std::string& profile, const char* alias, int trace) {
    char value[128] = {};
    return BzvGetKeyValue(alias, profile.c_str(), value, trace) == BZV_PROF_FOUND ? value : "";
}

// Secures what is there and asks for what is missing.
bool modeSecure(const std::string& profile, int trace) {
    std::string user;
    const bool askUser = present(profile, "U", trace).empty();
    if (askUser && !prompt(USER_ID, &user)) return false;
    bool ok = true;
    std::string password;
    if (BzvIsEncrypt(profile.c_str(), trace) == 1) {
        say(BZV_WARNING, 2117);
        ok = false;
    } else {
        password = present(profile, "P", trace);
        if (password.empty() && !prompt(PASSWORD, &password)) return false;
    }
    if (askUser && !writeUser(profile, user, trace)) return false;
    if (!password.empty() && !writeSecure(profile, "P", password, 2118, "the password", trace)) return false;
    return ok;
}

bool modeNew(const std::string& profile, int trace) {
    std::string user, password;
    if (!prompt(USER_ID, &user) || !prompt(PASSWORD, &password)) return false;
    return writeUser(profile, user, trace) && writeSecure(profile, "P", password, 2118, "the password", trace);
}

bool modeKey(const std::string& profile, const std::string& key, int trace) {
    const bool isPassword = strcasecmp(key.c_str(), "ZBLPwd") == 0;
    const char* alias = isPassword ? "P" : key.c_str();
    if (isPassword && BzvIsEncrypt(profile.c_str(), trace) == 1) {
        say(BZV_WARNING, 2117);
        return false;
    }
    std::string value = present(profile, alias, trace);
    if (value.empty()) {
        if (!prompt(isPassword ? PASSWORD : VALUE, &value)) return false;
        return writeSecure(profile, alias, value, 2118, isPassword ? "the password" : key.c_str(), trace);
    }
    if (isPassword) return writeSecure(profile, alias, value, 2118, "the password", trace);
    return writeSecure(profile, alias, value, 2119, key.c_str(), trace);
}

}  // namespace

int main(int argc, char** argv) {
    BzvUseStringTable(kStrings);
    BzvUseCatalogue("qvpasswd", stderr);
    BzvPrintResString(272);
    std::string profile, key;
    int newUser = 0, help = 0, trace = 0, mode = 0, helpGroup = 0;
    BzvOption table[] = {
        {"", true, false, &profile, 0, nullptr, {}},
        {"n", false, false, &newUser, 1, &mode, {}},
        {"k", true, false, &key, 2, &mode, {}},
        {"h", false, false, &help, 1, &helpGroup, {}},
        {"?", false, false, &help, 2, &helpGroup, {}},
        {"-help", false, false, &help, 3, &helpGroup, {}},
        {"t", false, false, &trace, 0, nullptr, {}},
        {nullptr, false, false, nullptr, 0, nullptr, {}},
    };
    if (BzvParseOptions(argc, argv, 1, table) != 0) {
        say(BZV_ERROR, 2101);
        usage(argv[0]);
        return 1;
    }
    if (help) {
        // Asked for, the usage is the run's output.
        BzvUseCatalogue("qvpasswd", stdout);
        usage(argv[0]);
        return 0;
    }
    // The user id is plain text in the profile: a scrambled one could not be read back.
    if (mode == 2 && strcasecmp(key.c_str(), "ZBLUser") == 0) {
        say(BZV_ERROR, 2101);
        usage(argv[0]);
        return 1;
    }
    if (profile.empty()) {
        say(BZV_ERROR, 2103);
        usage(argv[0]);
        return 1;
    }
    if (BzvProfileKeyIsDefault())
        std::fputs("Warning: QVATTCH_PROFILE_KEY is not set; the built-in profile key is used.\n", stderr);
    switch (const int rc = BzvCheckProfile(profile.c_str(), nullptr, 0)) {
    case BZV_PROF_OK: break;
    case BZV_PROF_NOT_READABLE:
    case BZV_PROF_NOT_WRITABLE: say(BZV_ERROR, 2102, profile.c_str()); return 1;
    case BZV_PROF_NO_COMMON: say(BZV_ERROR, 2100); return 1;
    default: say(BZV_ERROR, static_cast<uint32_t>(rc)); return 1;
    }
    bool ok;
    if (mode == 1) ok = modeNew(profile, trace);
    else if (mode == 2) ok = modeKey(profile, key, trace);
    else ok = modeSecure(profile, trace);
    return ok ? 0 : 1;
}
