// An attachment profile as the attachment reads it: the INI code's sections and
// keys, single keys of the common section and the password's secure form.
// What must hold: nothing crashes, a value read is trimmed as the profile's
// rule says, and a secure form that decodes encodes back to itself.
#include <cstdlib>
#include <string>

#include "fuzzsupport.h"
#include "qvattach/bzvini.h"
#include "qvattach/bzvprofile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    BzvIniFile ini;
    ini.parse(text);
    for (const std::string& section : ini.sectionNames()) {
        std::vector<std::string> lines;
        if (!ini.sectionLines(section, &lines)) std::abort();
        for (const std::string& line : lines) {
            const std::string value = BzvTrimValue(line.substr(line.find('=') == std::string::npos ? 0 : line.find('=') + 1));
            if (value.find_first_of(" \t#;") != std::string::npos) std::abort();
            std::string bytes;
            if (BzvDecodeSecure(value, 8, &bytes) && BzvEncodeSecure(bytes) != value) std::abort();
        }
    }
    const std::string path = zibol::fuzz::writeFile("fuzz.ATN", data, size);
    char value[100];
    for (const char* alias : {"U", "P", "PF", "LogDir", "ZBLName", "Bogus"}) {
        const int rc = BzvGetKeyValue(alias, path.c_str(), value, 0);
        if (rc == BZV_PROF_FOUND && std::string(value).size() > 99) std::abort();
    }
    BzvCheckProfile(path.c_str(), nullptr, 0);
    return 0;
}
