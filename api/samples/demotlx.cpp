// demotlx: the sample telex loader of the application API. Reads telexes from
// a keyword file and adds each, with its telex header and text, to the API
// queue "TP2_SND": attach, then per telex create, read the reference number,
// set the network, write the header, put the text and add; at the end detach.
//
//   demotlx file
#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "applapi/applapi.h"
#include "basetool/cmdargs.h"
#include "samplepw.h"
#include "tlxfile.h"

namespace {

constexpr const char* kQueue = "TP2_SND";

void banner() {
    std::printf("\n╔══════════════════════════════════════════════╗\n");
    std::printf("║         ZIBOL API Sample for Telexes         ║\n");
    std::printf("║                                              ║\n");
    std::printf("║    Loading telexes through API queues of     ║\n");
    std::printf("║                    ZIBOL                     ║\n");
    std::printf("╚══════════════════════════════════════════════╝\n");
}

void usage() {
    std::printf("\n     Usage: demotlx file\n");
    std::printf("\n            file: name of file in local directory\n");
    std::printf("                  containing the telex headers of\n");
    std::printf("                  one or more messages in special\n");
    std::printf("                  format (see 'demotlx.dat').    \n");
}

// Builds and adds one telex: true when it was added. tagsFailed tells that
// the failure came while its tags were read; stop that no telex may follow.
bool loadTelex(apisampl::TelexReader& reader, bool* tagsFailed, bool* stop) {
    char* text = nullptr;
    unsigned short rc = QRXCreate(&text);
    if (rc != 0) {
        std::printf("Could not create a message, rc = %d", rc);
        return false;
    }
    void* field = nullptr;
    if ((rc = QRXReadField(FLD_MRN, &field)) != 0) {
        std::printf("Could not read field MRN, rc = %d", rc);
        return false;
    }
    char* area = static_cast<char*>(field);
    char mrn[17] = {};
    std::memcpy(mrn, area, 16);
    // The field area carries the network value first, then the header record.
    const int16_t network = NET_TELEX;
    std::memcpy(area, &network, sizeof network);
    if ((rc = QRXWriteField(FLD_MSGNET, area)) != 0) {
        std::printf("Could not set destination network, rc = %d", rc);
        return false;
    }
    std::memset(area, 0, QRX_API_FIELD_AREA_SIZE);
    std::string telexText;
    switch (reader.readTelex(reinterpret_cast<TXHEADER*>(area), &telexText)) {
        case apisampl::TelexResult::Done: break;
        case apisampl::TelexResult::BadTag:
            std::printf("Could not read the tag %s", reader.tag().c_str());
            *tagsFailed = true;
            return false;
        case apisampl::TelexResult::BadValue:
            std::printf("Could not read data for the tag %s", reader.tag().c_str());
            *tagsFailed = true;
            return false;
        case apisampl::TelexResult::UnknownTag:
            std::printf("Unknown tag %s", reader.tag().c_str());
            *tagsFailed = true;
            return false;
        case apisampl::TelexResult::TooLong:
            std::printf("The message exceeds the maximum length.");
            *tagsFailed = true;
            *stop = true;
            return false;
    }
    if ((rc = QRXWriteField(FLD_TXHEAD, area)) != 0) {
        std::printf("Could not set telex header, rc = %d", rc);
        return false;
    }
    std::memcpy(text, telexText.data(), telexText.size());
    if ((rc = QRXAdd(kQueue)) != 0) {
        std::printf("Could not add message to queue, rc = %d", rc);
        return false;
    }
    std::printf("    MRN = %s", mrn);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    banner();
    if (CmdWantsHelp(argc, argv)) {
        usage();
        return 0;
    }
    if (CmdRefusesOptions("demotlx", argc, argv, nullptr, {})) return -1;
    if (argc != 2) {
        usage();
        std::fprintf(stderr, "demotlx: expected one keyword file\n");
        return -1;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::printf("\nCould not open the file '%s'\n", argv[1]);
        std::fflush(stdout);
        std::fprintf(stderr, "%s: the file %s cannot be opened: %s\n", "demotlx", argv[1], std::strerror(errno));
        return -2;
    }
    std::string password;
    if (!apisampl::samplePassword(&password)) {
        std::printf("\n%s\n", apisampl::kNoPasswordRefusal);
        std::fclose(file);
        return -5;
    }
    unsigned short code = QRXAttach("SAMPLE", password.c_str(), "API");
    std::fill(password.begin(), password.end(), '\0');
    if (code != 0) {
        std::printf("\nCould not attach to ZIBOL, rc = %d\n", code);
        std::fclose(file);
        return code;
    }
    std::printf("\nProgram attached to ZIBOL...\n");

    apisampl::TelexReader reader(file);
    bool stop = false;
    while (code == 0 && !reader.atEnd() && !stop) {
        std::printf("\nCreating a telex: ");
        std::fflush(stdout);
        bool tagsFailed = false;
        if (loadTelex(reader, &tagsFailed, &stop)) continue;
        // What is left of a telex whose tags failed is no telex of its own.
        if (tagsFailed) reader.skipToNextTelex();
        code = QRXClear();
        if (code != 0) std::printf("\nCould not clear the message, rc = %d", code);
    }
    std::fclose(file);

    code = QRXDetach();
    if (code != 0)
        std::printf("\n\nCould not detach from ZIBOL, rc = %d\n\n", code);
    else
        std::printf("\n\n... Program detached\n\n");
    return code;
}
