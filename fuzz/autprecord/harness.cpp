// The print files of the automatic print server: the input is a print file
// whose ending the server reads back at its start, and also a message text
// that it writes as print lines. A recovered number never exceeds six digits
// read from the file; every written line holds at most 78 characters before
// its CR LF.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "autpserver.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = zibol::fuzz::writeFile("autoprt.001", data, size);
    if (AutpLastMessageNumber(path.c_str()) > 999999) std::abort();

    const std::string out = zibol::fuzz::scratchDir() + "/lines";
    // The text as the server holds it, zero-terminated: a length of 0 means
    // "up to the terminating zero".
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool stamped : {false, true}) {
        std::FILE* f = std::fopen(out.c_str(), "wb");
        if (f == nullptr) return 0;
        AutpWriteLines(f, text.c_str(), static_cast<long>(size), stamped, 1234567);
        std::fclose(f);
        std::FILE* in = std::fopen(out.c_str(), "rb");
        std::string written;
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) written.append(chunk, n);
        std::fclose(in);
        size_t start = 0;
        for (size_t end = written.find("\r\n"); end != std::string::npos; end = written.find("\r\n", start)) {
            if (end - start > 78) std::abort();
            start = end + 2;
        }
        if (start != written.size()) std::abort();
    }
    return 0;
}
