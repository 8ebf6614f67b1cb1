// The simulated secure card reader (standins/cardreader) for tests: started with
// a reply table, it answers on a pseudo-terminal whose device name it reports.
#pragma once

#include <string>
#include <vector>

#include "testsupport/child.h"

namespace zibol::test {

class CardReaderSim {
public:
    // Writes the table lines into dir and starts the reader; device() is empty
    // when it did not start.
    CardReaderSim(const std::string& dir, const std::vector<std::string>& table);
    const std::string& device() const { return device_; }
    // Waits until the reader reports the record (hexadecimal, upper case).
    bool received(const std::string& hex, int timeoutMs = 10000);
    Child& process() { return child_; }

private:
    Child child_;
    std::string device_;
};

}  // namespace zibol::test
