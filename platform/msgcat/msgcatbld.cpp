// msgcatbld: builds a message catalogue file from its source. It checks each
// message's number, id and length, gives each text its 10-character prefix, and
// then reads the result back with the catalogue loader, so that a catalogue the
// lookups would refuse in part never leaves the build.
//   msgcatbld <source.txt> <catalogue.cat>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "basetool/cmdargs.h"
#include "osfacet/msgcat.h"

namespace {

// Length of a text once its escapes are read.
size_t plainLength(const std::string& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i, ++n)
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
    return n;
}

// The id check: "QRXnnnnS:" (the password tool's catalogue: "BZVnnnnS:") with the
// message's number in the digits (below 10000) and S one of the severities E, W,
// I, A. "" when it holds.
std::string idProblem(unsigned long number, const std::string& message) {
    if (message.size() < 9 || (message.compare(0, 3, "QRX") != 0 && message.compare(0, 3, "BZV") != 0) || message[8] != ':')
        return "the message does not begin with its id QRXnnnnS:";
    for (int i = 3; i < 7; ++i)
        if (!isdigit(static_cast<unsigned char>(message[i]))) return "the id has no four digits";
    if (std::string("EWIA").find(message[7]) == std::string::npos) return "the id's severity is none of E, W, I, A";
    if (number < 10000 && std::stoul(message.substr(3, 4)) != number) return "the id does not carry the message's number";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage = "usage: msgcatbld <source.txt> <catalogue.cat>\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (argc != 3) {
        std::cerr << "msgcatbld: expected a source file and a catalogue file\n" << kUsage;
        return 2;
    }
    const std::string source = argv[1], target = argv[2];
    std::ifstream in(source);
    if (!in) {
        std::cerr << source << ": cannot be read\n";
        return 1;
    }
    std::string name = target.substr(target.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));

    std::vector<std::string> lines;
    std::set<unsigned long> numbers;
    int errors = 0, lineNo = 0;
    auto fail = [&](const std::string& why) {
        std::cerr << source << ":" << lineNo << ": " << why << "\n";
        ++errors;
    };
    std::string line;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos) {
            fail("not number TAB inserts TAB message");
            continue;
        }
        std::string num = line.substr(0, t1), message = line.substr(t2 + 1);
        char* end = nullptr;
        unsigned long number = strtoul(num.c_str(), &end, 10);
        if (num.empty() || *end || number > 0xFFFF) {
            fail("\"" + num + "\" is no message number (0 to 65535)");
            continue;
        }
        if (!numbers.insert(number).second) fail("message " + num + " is given twice");
        if (std::string why = idProblem(number, message); !why.empty()) fail("message " + num + ": " + why);
        if (plainLength(message) + 10 > 798) fail("message " + num + " is longer than 788 characters");
        if (std::string why = QRXMsgCatInsertProblem(message, line.substr(t1 + 1, t2 - t1 - 1)); !why.empty())
            fail("message " + num + ": " + why);
        char prefix[16];
        snprintf(prefix, sizeof prefix, "%05lu     ", number);
        lines.push_back(num + "\t" + line.substr(t1 + 1, t2 - t1 - 1) + "\t" + prefix + message);
    }
    if (errors) return 1;

    const std::string temp = target + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << "# Message catalogue " << name << ", built from " << source.substr(source.find_last_of('/') + 1)
            << " by msgcatbld.\n"
            << "# number TAB inserts TAB text (a 10-character prefix, then the message)\n";
        for (const auto& l : lines) out << l << "\n";
        out.close();
        if (!out) {
            std::cerr << temp << ": cannot be written\n";
            return 1;
        }
    }
    std::vector<std::string> problems;
    if (!QRXMsgCatCheckFile(temp.c_str(), problems)) problems.push_back("the catalogue cannot be read back");
    for (const auto& p : problems) std::cerr << source << ": " << p << "\n";
    if (!problems.empty()) {
        unlink(temp.c_str());
        return 1;
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        std::cerr << target << ": cannot be written\n";
        unlink(temp.c_str());
        return 1;
    }
    return 0;
}
