// The queue purge utility's operator input: the bytes up to the first 0xFF are
// the command line (arguments separated by zero bytes), the rest is the
// content of a password file and, as well, the text of a message shown in a
// message line. The harness checks that every option value keeps to its
// width and that the password and the line keep to theirs.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "puoptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0xFF, size));
    const size_t argBytes = split ? static_cast<size_t>(split - data) : size;
    std::vector<std::string> args{"qpurgeut"};
    std::string current;
    for (size_t i = 0; i < argBytes && args.size() < 32; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty()) args.push_back(current);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    static FILE* sink = std::fopen("/dev/null", "w");
    PuOptions o;
    int rc = pu_parse_options(static_cast<int>(args.size()), argv.data(), &o, sink);
    if (rc != PU_EXIT_OK && rc != PU_EXIT_USAGE) std::abort();
    if (o.queue.size() > 8 || o.apiQueue.size() > 8 || o.days.size() > 15 || o.user.size() > 8) std::abort();
    for (char c : o.queue + o.apiQueue)
        if (std::islower(static_cast<unsigned char>(c))) std::abort();
    zibol::fuzz::use(static_cast<size_t>(pu_days(o)));

    const uint8_t* rest = split ? split + 1 : data + size;
    const size_t restSize = static_cast<size_t>(data + size - rest);
    const std::string path = zibol::fuzz::writeFile("password", rest, restSize);
    chmod(path.c_str(), 0600);
    std::string pw, why;
    if (pu_read_password_file(path, &pw, &why) == 0) {
        if (pw.size() > 255 || pw.find_first_of("\r\n") != std::string::npos) std::abort();
    }

    auto buf = std::make_unique<QMGTBUF>();
    const size_t n = restSize < QMGT_MAX_TEXT ? restSize : static_cast<size_t>(QMGT_MAX_TEXT);
    std::memcpy(buf->text, rest, n);
    buf->length = static_cast<uint16_t>(restSize > 65535 ? 65535 : restSize);
    std::memcpy(buf->mrn, rest, restSize < sizeof buf->mrn ? restSize : sizeof buf->mrn);
    std::memcpy(buf->createtime, rest, restSize < sizeof buf->createtime ? restSize : sizeof buf->createtime);
    const std::string line = pu_message_line(*buf, "O.K.");
    if (line.size() > 255) std::abort();
    zibol::fuzz::use(pu_due(buf->createtime, 2460311) ? 1 : 0);
    return 0;
}
