// demomsg: the sample message loader and unloader of the application API.
// Load routes every SWIFT message of a file through the API queue "API_IN";
// unload writes every message of "API_OUT" to a file and deletes it from the
// queue. Both use the same file format, so an unloaded file loads again.
//
//   demomsg {l|u} file
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "applapi/applapi.h"
#include "basetool/cmdargs.h"
#include "msgfile.h"
#include "samplepw.h"

namespace {

constexpr const char* kLoadQueue = "API_IN";
constexpr const char* kUnloadQueue = "API_OUT";

void banner() {
    std::printf("\n╔══════════════════════════════════════════════════════════╗\n");
    std::printf("║ ZIBOL   Version 1.0                           API Sample ║\n");
    std::printf("║                                                          ║\n");
    std::printf("║   Purpose: load/unload messages through API queues of    ║\n");
    std::printf("║            ZIBOL.                                        ║\n");
    std::printf("╚══════════════════════════════════════════════════════════╝\n");
}

void usage() {
    std::printf("\n   Usage: demomsg {l|u} file\n");
    std::printf("\n     l | u:\n");
    std::printf("       either one or the other option has to be specified:\n");
    std::printf("       l: load messages from a file to the API_IN queue\n");
    std::printf("       u: unload messages from the API_OUT queue to a file\n");
    std::printf("\n     file:\n");
    std::printf("       name of file in local directory to read from or\n");
    std::printf("       write to messages.\n");
}

// Routes the messages of file through API_IN: 0, or the code of the failing call.
int load(std::FILE* file) {
    std::printf("\nLoading messages ");
    std::fflush(stdout);
    int result = 0;
    int count = 0;
    std::string message;
    for (;;) {
        const apisampl::RecordResult r = apisampl::readMessageRecord(file, &message);
        if (r == apisampl::RecordResult::End) break;
        if (r == apisampl::RecordResult::TooLong) {
            std::printf("\nThe message exceeds the maximum length.\n");
            break;
        }
        if (r == apisampl::RecordResult::LengthError) {
            std::printf("\nMessage length in error.\n");
            break;
        }
        if (message.compare(0, 3, "{1:") != 0) {
            std::printf("\nMessage %d header is not SWIFT II format\n", count + 1);
            break;
        }
        char* text = nullptr;
        unsigned short rc = QRXCreate(&text);
        if (rc != 0) {
            std::printf("\nCould not create a message, rc = %d\n", rc);
            result = rc;
            break;
        }
        const int16_t network = NET_SWIFT;
        if ((rc = QRXWriteField(FLD_MSGNET, &network)) != 0) {
            std::printf("\nCould not set destination network, rc = %d\n", rc);
            result = rc;
            break;
        }
        std::memcpy(text, message.data(), message.size());
        if ((rc = QRXRouteAdd(kLoadQueue)) != 0) {
            std::printf("\nCould not add message to queue, rc = %d\n", rc);
            result = rc;
            break;
        }
        std::printf(".");
        std::fflush(stdout);
        ++count;
    }
    std::printf("\n%i messages loaded.\n", count);
    return result;
}

// Writes every message of API_OUT to file and deletes it: 0, -4 or -5 when
// the file could not be written, or the code of the failing call.
int unload(std::FILE* file) {
    std::printf("\nUnloading messages ");
    std::fflush(stdout);
    int32_t total = 0;
    unsigned short rc = QRXQueryQueueEx(kUnloadQueue, &total);
    if (rc != 0) {
        std::printf("\nCould not query number of messages in queue %s, rc = %d\n", kUnloadQueue, rc);
        return rc;
    }
    for (int32_t i = 0; i < total; ++i) {
        char* text = nullptr;
        unsigned short length = 0;
        if ((rc = QRXNextEntry(kUnloadQueue, QRX_LOCK_ON, &text, &length)) != 0) {
            std::printf("\nCould not retrieve message #%i out of %i total.\n", i + 1, total);
            return rc;
        }
        // The record carries the text itself, which the length field may exceed.
        const uint32_t textLength = static_cast<uint32_t>(strnlen(text, length));
        bool lengthFailed = false;
        if (!apisampl::writeMessageRecord(file, text, textLength, &lengthFailed)) {
            // A message that is not safely in the file stays in its queue, free for the next unload.
            QRXFree();
            if (lengthFailed) {
                std::printf("\nWrite error\n");
                return -4;
            }
            std::printf("\nCould not write message #%i to file.\n", i);
            return -5;
        }
        std::printf(".");
        std::fflush(stdout);
        if ((rc = QRXDelete()) != 0) {
            std::printf("\nCould not delete message #%i from queue, rc = %d\n", i, rc);
            QRXFree();
            return rc;
        }
    }
    std::printf("\n%i messages unloaded.\n", total);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    banner();
    if (CmdWantsHelp(argc, argv)) {
        usage();
        return 0;
    }
    if (CmdRefusesOptions("demomsg", argc, argv, nullptr, {})) return -1;
    if (argc != 3) {
        usage();
        std::fprintf(stderr, "demomsg: expected l or u and a file name\n");
        return -1;
    }
    const char mode = argv[1][0];
    const bool loading = mode == 'l' || mode == 'L';
    if (!loading && mode != 'u' && mode != 'U') {
        std::printf("\nParameter 1, invalid value: '%s'\n", argv[1]);
        return -3;
    }
    std::FILE* file = std::fopen(argv[2], loading ? "rb" : "wb");
    if (file == nullptr) {
        std::printf("\nCould not open the file '%s'\n", argv[2]);
        return -2;
    }
    std::string password;
    if (!apisampl::samplePassword(&password)) {
        std::printf("\n%s\n", apisampl::kNoPasswordRefusal);
        std::fclose(file);
        return -5;
    }
    int result = 0;
    unsigned short rc = QRXAttach("SAMPLE", password.c_str(), "API");
    std::fill(password.begin(), password.end(), '\0');
    if (rc != 0) {
        std::printf("\nCould not attach to Zibol, rc = %d\n", rc);
    } else {
        result = loading ? load(file) : unload(file);
    }
    if (std::fclose(file) != 0 && result == 0 && !loading) {
        std::printf("\nWrite error\n");
        result = -4;
    }
    QRXClear();
    rc = QRXDetach();
    if (rc != 0) {
        std::printf("\n\nCould not detach from Zibol, rc = %d\n\n", rc);
        return rc;
    }
    return result;
}
