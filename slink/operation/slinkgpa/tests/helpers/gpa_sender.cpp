// A sender of GPA commands as the operating GUI sends them (the pipe
// functions of the GUI, with the proof of the sender), run by the tests under
// other accounts. Each line of standard input is the data of one command in
// hexadecimal; after each it prints "R send rc=<result>".
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "daemnapi/daemnapi.h"
#include "slinkcmd/slinkcmd.h"

int main() {
    void* cmd = nullptr;
    void* ret = nullptr;
    if (QRXDOpen() != 0 || attach_umodpipes(&cmd, &ret) != 0) {
        std::printf("attach failed %s\n", ucaQRXDErrorMessage);
        return 3;
    }
    std::printf("attached\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        fjkdint_s record;
        std::memset(&record, 0, sizeof record);
        record.buf_len = FJK_DINT_SIZE;
        size_t n = 0;
        for (; n < FJK_DINT_DATA_SIZE && 2 * n + 1 < line.size(); ++n)
            record.data[n] = static_cast<char>(std::stoi(line.substr(2 * n, 2), nullptr, 16));
        record.data_len = static_cast<int16_t>(n);
        std::printf("R send rc=%d\n", write_gpa_cmd(&record, &cmd));
        std::fflush(stdout);
    }
    return 0;
}
