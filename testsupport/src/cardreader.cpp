// Starts the simulated card reader and reads the device name from its first line.
#include "testsupport/cardreader.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace zibol::test {

CardReaderSim::CardReaderSim(const std::string& dir, const std::vector<std::string>& table) {
    std::string path = dir + "/cardreader.tab";
    {
        std::ofstream out(path);
        for (const std::string& line : table) out << line << "\n";
    }
    const char* root = std::getenv("QRX_PATH");
    child_ = Child(std::string(root ? root : ".") + "/bin/cardreader", {path});
    if (!child_.waitForOutput("/dev/", std::chrono::seconds(10))) return;
    std::string out = child_.output();
    size_t at = out.find("/dev/");
    size_t end = out.find('\n', at);
    device_ = out.substr(at, end - at);
}

bool CardReaderSim::received(const std::string& hex, int timeoutMs) {
    return child_.waitForOutput("got " + hex, std::chrono::milliseconds(timeoutMs));
}

}  // namespace zibol::test
