// Message catalogues: the input is an installed catalogue file. Every line the
// loader takes (those it names as refused are skipped) is looked up with
// exactly the inserts its line declares, as its callers pass them; the build
// tool's insert check runs on every text.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "osfacet/msgcat.h"

namespace {

int anInt = 7;

// Looks number up with one argument of each declared class (at most four).
template <typename... Args>
void lookup(const char* catalogue, int number, const std::vector<std::string>& classes, size_t i, Args... args) {
    if (i == classes.size()) {
        char target[QRX_MSG_BUFFER_SIZE];
        QRXGetMessage(catalogue, target, number, args...);
        return;
    }
    if constexpr (sizeof...(Args) < 4) {
        const std::string& c = classes[i];
        if (c == "d") lookup(catalogue, number, classes, i + 1, args..., -7);
        else if (c == "ld") lookup(catalogue, number, classes, i + 1, args..., -7L);
        else if (c == "lld") lookup(catalogue, number, classes, i + 1, args..., -7LL);
        else if (c == "f") lookup(catalogue, number, classes, i + 1, args..., 7.5);
        else if (c == "s") lookup(catalogue, number, classes, i + 1, args..., "text");
        else if (c == "p") lookup(catalogue, number, classes, i + 1, args..., static_cast<void*>(&anInt));
    }
}

std::vector<std::string> split(const std::string& declared) {
    std::vector<std::string> classes;
    if (declared == "-") return classes;
    std::stringstream in(declared);
    for (std::string c; std::getline(in, c, ',');) classes.push_back(c);
    return classes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string nls = zibol::fuzz::scratchDir() + "/nls";
    mkdir(nls.c_str(), 0755);
    mkdir((nls + "/en").c_str(), 0755);
    setenv("ZBLNLS", nls.c_str(), 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new name for every input: the loader keeps the catalogue it read last
    // by its name.
    static unsigned serial = 0;
    static std::string previous;
    if (!previous.empty()) std::remove(previous.c_str());
    const std::string name = "fz" + std::to_string(++serial);
    const char* catalogue = name.c_str();
    const std::string path = zibol::fuzz::writeFile("nls/en/" + name + ".cat", data, size);
    previous = path;
    std::vector<std::string> problems;
    QRXMsgCatCheckFile(path.c_str(), problems);
    // The lines the loader refused ("line L..."): only the others hold texts.
    std::set<int> refused;
    for (const std::string& p : problems)
        if (p.rfind("line ", 0) == 0) refused.insert(std::atoi(p.c_str() + 5));

    std::stringstream in(std::string(reinterpret_cast<const char*>(data), size));
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        const size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos) continue;
        const std::string declared = line.substr(t1 + 1, t2 - t1 - 1);
        QRXMsgCatInsertProblem(line.substr(t2 + 1), declared);
        const std::vector<std::string> classes = split(declared);
        if (refused.count(lineNo) || classes.size() > 4) continue;
        lookup(catalogue, static_cast<int>(std::strtoul(line.c_str(), nullptr, 10)), classes, 0);
    }
    return 0;
}
