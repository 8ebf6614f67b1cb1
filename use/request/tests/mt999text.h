// MT 999 command texts of the host for the tests: the block header, the
// labelled lines of the key exchange commands, and the session key commands.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "usereqs/csmbuild.h"

namespace mt999 {

using Values = std::vector<std::pair<std::string, std::string>>;

inline std::string header(const std::string& sender, const std::string& command,
                          const std::string& receiver = "ZIBOLUSEXXXX") {
    return "{1:F01" + sender + "0000000000}{2:I999" + receiver + "N}{4:\r\n:20:" + command + "\r\n";
}

// The label of 19 characters.
inline std::string label(const std::string& name) { return name + std::string(19 - name.size() - 1, ' ') + ":"; }

// A complete pre-agreement of BANKDEFF with CORRUS33.
inline Values preagreement() {
    return {{"OWN DESTINATION", "BANKDEFF"},   {"OWN KMA", "BANKDEFF"},        {"COR DESTINATION", "CORRUS33"},
            {"CORRESPONDENT KMA", "CORRUS33"}, {"KEY IS", "UNI-DIRECTIONAL"},  {"BKE", "YES"},
            {"AUTOMATIC", "NO"},               {"STARTED BY", "OWN DESTINATION"}, {"PRE-AG MT 960", "NO"},
            {"DISTRIBUTE", "NO"},              {"VALID FROM DATE", "270131"},  {"VALID FROM TIME", "1200"},
            {"VALID FOR MONTHS", "06"},        {"VALID FOR (COR)", "06"},      {"START DATE (REC)", "........"},
            {"END DATE (RECORD)", "........"}, {"SUSPEND", "OFF"},             {"START DATE (SUSP)", "........"},
            {"EXCLUSION", "OFF"}};
}

inline void set(Values& v, const std::string& name, const std::string& value) {
    for (auto& p : v)
        if (p.first == name) p.second = value;
}

inline std::string bke(const std::string& command, const Values& values, const std::string& related = "REF0000000000001",
                       const std::string& sender = "ZIBOLWYBXXXX", const std::string& body = "") {
    std::string t = header(sender, command) + ":21:" + related + "\r\n:79:" + body;
    for (const auto& [name, value] : values) t += label(name) + value + "\r\n";
    return t + "-}";
}

// A session key command of the LT (9 characters) with its application
// character and the key lines ("LSN:nnnn:SK:" and 32 hexadecimal characters).
inline std::string session(const std::string& lt, char application, const std::string& command,
                           const std::string& parameters, const std::vector<std::string>& lines,
                           const std::string& receiver = "READERA XXXX") {
    std::string t = header(lt + std::string(1, application) + "XX", command, receiver) + ":79:ICCPARMS:" + parameters +
                    "\r\n";
    for (const std::string& l : lines) t += l + "\r\n";
    return t + "-}";
}

inline std::string keyLine(const char* kind, int number, const std::string& key) {
    char n[8];
    std::snprintf(n, sizeof n, "%04d", number);
    return std::string(kind) + ":" + n + ":SK:" + key;
}

inline apdu01tx_s message(const std::string& text) {
    apdu01tx_s m{};
    std::memcpy(m.text, text.data(), text.size() < sizeof m.text ? text.size() : sizeof m.text);
    m.length = static_cast<int16_t>(text.size() + 4);
    return m;
}

// Bytes as upper-case hexadecimal text (the replies of the simulated reader).
inline std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

inline std::string textOf(const apdu01tx_s& m) { return std::string(m.text, static_cast<size_t>(m.length - 4)); }

}  // namespace mt999
