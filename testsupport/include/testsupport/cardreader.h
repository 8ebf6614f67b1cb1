// The simulated secure card reader (standins/cardreader) for tests: started with
// a reply table, it answers on a pseudo-terminal whose device name it reports.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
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

    // A table line that answers every command code with a text reply: the
    // reader ID (6 characters), the command code, the 2-character status and
    // each piece of data at its offset in the reply (blanks between), then
    // the line's options ("once", a pause).
    static std::string line(const std::string& code, const std::string& readerId, const std::string& status,
                            const std::vector<std::pair<size_t, std::string>>& data, const std::string& options = "");
    // The commands received so far, in order, from text and binary records:
    // the command code, a blank and the command's parameters ("20 ABCDEF12X       010001").
    std::vector<std::string> commands();

private:
    Child child_;
    std::string device_;
};

}  // namespace zibol::test
