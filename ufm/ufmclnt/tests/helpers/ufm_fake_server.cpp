// A stand-in UFM process for tests: creates the pipes "UMINPUT" and "UMOUTPUT",
// prints "ready", and answers each request read from "UMINPUT" (any type, in
// arrival order) on "UMOUTPUT" with the request's type and index. Function 19
// answers Items = <users>; every other index answers lRc 8.
// Usage: ufm_fake_server <users> [rc=N] [vanish] [signon=NAME]
//   rc=N         answer function 19 with lRc N (and no count)
//   vanish       end after reading the first request, without answering
//   signon=NAME  sign on to the daemon first (a real daemon registers the pipe
//                names only for a signed-on process)
// Each request read is printed as "REQ type=%d length=%d fkt=%d user=%s".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "msgpipes/msgpipes.h"
#include "ufmclnt/ufmclnt.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ufm_fake_server <users> [rc=N] [vanish] [signon=NAME]\n");
        return 2;
    }
    int users = std::atoi(argv[1]);
    int32_t serverRc = 0;
    bool vanish = false;
    std::string signonName;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("rc=", 0) == 0) serverRc = std::atoi(arg.c_str() + 3);
        if (arg == "vanish") vanish = true;
        if (arg.rfind("signon=", 0) == 0) signonName = arg.substr(7);
    }
    if (QRXDOpen() != 0) {
        std::printf("QRXDOpen failed %d\n", qrxdapi_reason);
        return 3;
    }
    if (!signonName.empty() && QRXDSignon(signonName.c_str()) != 0) {
        std::printf("QRXDSignon failed %d\n", qrxdapi_reason);
        return 3;
    }
    char inputAlias[] = "UMINPUT";
    char outputAlias[] = "UMOUTPUT";
    void* input = nullptr;
    void* output = nullptr;
    if (create_msg_pipe(inputAlias, &input) != 0 || create_msg_pipe(outputAlias, &output) != 0) {
        std::printf("create failed %d\n", pipelib_reason);
        return 4;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        umprcinp request;
        std::memset(&request, 0, sizeof request);
        request.length = UFM_REQUEST_LENGTH;
        if (read_msg_pipe(reinterpret_cast<Mesg*>(&request), &input, QRXD_READ_WAIT, QRXD_READ_ANY_TYPE) != 0) {
            std::printf("read failed %d\n", pipelib_reason);
            return 5;
        }
        std::printf("REQ type=%d length=%d fkt=%d user=%.8s\n", request.lpid, request.length, request.lfktindex,
                    request.pszUserId);
        std::fflush(stdout);
        if (vanish) return 0;

        umprcout answer;
        std::memset(&answer, 0, sizeof answer);
        answer.lpid = request.lpid;
        answer.length = UFM_ANSWER_LENGTH;
        answer.Fkt = request.lfktindex;
        if (request.lfktindex != UFM_FKT_GET_NUMBER_OF_USERS)
            answer.lRc = 8;
        else if (serverRc != 0)
            answer.lRc = serverRc;
        else
            answer.Items = users;
        if (write_msg_pipe(reinterpret_cast<Mesg*>(&answer), &output) != 0) {
            std::printf("write failed %d\n", pipelib_reason);
            return 6;
        }
    }
}
