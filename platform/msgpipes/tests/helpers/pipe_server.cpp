// A pipe server for the message pipe tests: creates the pipes "<alias>IN" and
// "<alias>OUT", prints "ready", and answers every request read from the input
// pipe (any type) on the output pipe: first a decoy typed with the request's
// type + 1, then "reply:" and the request's first data byte typed with the
// request's type. Usage: pipe_server <alias>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "msgpipes/msgpipes.h"

namespace {

struct Record {
    int32_t type;
    int32_t length;
    char data[1024];
};

long answer(void** out, int32_t type, const char* text) {
    Record r{};
    r.type = type;
    size_t n = std::strlen(text);
    std::memcpy(r.data, text, n);
    r.length = static_cast<int32_t>(4 + n);
    return write_msg_pipe(reinterpret_cast<Mesg*>(&r), out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || QRXDOpen() != 0) return 2;
    std::string in = std::string(argv[1]) + "IN", out = std::string(argv[1]) + "OUT";
    void* input = nullptr;
    void* output = nullptr;
    if (create_msg_pipe(in.data(), &input) != 0 || create_msg_pipe(out.data(), &output) != 0) {
        std::printf("create failed %d\n", pipelib_reason);
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        Record request{};
        request.length = sizeof request - 4;
        if (read_msg_pipe(reinterpret_cast<Mesg*>(&request), &input, QRXD_READ_WAIT, QRXD_READ_ANY_TYPE) != 0)
            return 4;
        answer(&output, request.type + 1, "decoy");
        std::string text = std::string("reply:") + request.data[0];
        answer(&output, request.type, text.c_str());
    }
}
