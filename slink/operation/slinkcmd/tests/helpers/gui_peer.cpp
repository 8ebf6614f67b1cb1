// The operating GUI's side of the GPA pipes in a test instance, driven line by
// line through standard input; signs on as "slinkop". After each step it
// prints "R <step> rc=<result> <detail>". Steps:
//   attach | flush | detach | writecmd (a record of bytes i * 13 + 1)
//   readret (prints the first byte of name 2 and of the data's fifth-last byte,
//   and how many milliseconds the read took) | quit
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "daemnapi/daemnapi.h"
#include "slinkcmd/slinkcmd.h"

namespace {

void report(const std::string& step, int rc, const std::string& detail = "") {
    std::printf("R %s rc=%d %s\n", step.c_str(), rc, detail.c_str());
    std::fflush(stdout);
}

}  // namespace

int main() {
    if (QRXDOpen() != 0 || QRXDSignon("slinkop") != 0) {
        std::printf("signon failed %s\n", ucaQRXDErrorMessage);
        return 3;
    }
    std::printf("signed on\n");
    std::fflush(stdout);
    void* cmd = nullptr;
    void* ret = nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string step;
        in >> step;
        if (step == "attach") {
            void* before = cmd;
            const int rc = attach_umodpipes(&cmd, &ret);
            report(step, rc, before && before == cmd ? "kept" : "new");
        } else if (step == "flush") {
            report(step, qflush(&cmd) | qflush(&ret));
        } else if (step == "detach") {
            const int rc = detach_gpapipes(&cmd, &ret);
            report(step, rc, cmd || ret ? "handles" : "cleared");
        } else if (step == "writecmd") {
            fjkdint_s record;
            for (int i = 0; i < FJK_DINT_SIZE; ++i)
                reinterpret_cast<unsigned char*>(&record)[i] = static_cast<unsigned char>(i * 13 + 1);
            report(step, write_gpa_cmd(&record, &cmd));
        } else if (step == "readret") {
            fjkdint_s record;
            std::memset(&record, 0, sizeof record);
            const auto start = std::chrono::steady_clock::now();
            const int rc = read_gpa_ret(&record, &ret);
            const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - start)
                                                  .count());
            report(step, rc,
                   std::to_string(static_cast<unsigned char>(record.name2[0])) + " " +
                       std::to_string(static_cast<unsigned char>(record.data[FJK_DINT_DATA_SIZE - 5])) + " ms=" +
                       std::to_string(ms));
        } else if (step == "quit") {
            QRXDSignoff();
            return 0;
        } else {
            report(step, -99);
        }
    }
    QRXDSignoff();
    return 0;
}
