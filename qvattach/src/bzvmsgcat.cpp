// The attachment's catalog "BZVCYMSG" through the operating-system layer's
// catalog access, which checks each text's inserts when it reads the file.
#include "qvattach/bzvmsgcat.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "osfacet/msgcat.h"
#include "qvattach/bzvos.h"

// Looks up the attachment's numbered messages in the catalog and prints them on the console.
// Lookups share one lock, and printing takes the console lock after the lookup has released its
// own. When the catalog has no text, Text falls back to the inserts, so a message is not lost.
BZVMsgCatalog globalMsgCatalog;

namespace {
std::mutex& lookupLock() {
    // Allocated and left undeleted, so the mutex stays usable while static objects are being
    // destroyed.
    static std::mutex* lock = new std::mutex;
    return *lock;
}
}  // namespace

BZVMsgCatalog::BZVMsgCatalog() { QRXOpenMessageCat("bzvcymsg", &handle_); }

BZVMsgCatalog::~BZVMsgCatalog() { QRXCloseMessageCat(&handle_); }

// Returns 0 with the text, 13 for a number outside the range and 1 if the lookup fails; in both
// failures buffer is an empty string.
int BZVMsgCatalog::GetMsgFromCat(char* buffer, int number) {
    buffer[0] = '\0';
    if (number < BZV_MSG_FIRST || number > BZV_MSG_LAST) return 13;
    std::lock_guard<std::mutex> g(lookupLock());
    // The stored text, its inserts not filled; it begins with the message id.
    if (QRXGetMessage2("bzvcymsg", buffer, number) <= 0) {
        buffer[0] = '\0';
        return 1;
    }
    return 0;
}

int BZVMsgCatalog::Text(int number, const std::vector<std::string>& inserts, std::string* out) {
    const char* in[BZV_MSG_MAX_INSERTS];
    // Missing inserts become empty strings, since the call below reads in[0] to in[9] whatever was
    // supplied.
    for (int i = 0; i < BZV_MSG_MAX_INSERTS; ++i)
        in[i] = i < static_cast<int>(inserts.size()) ? inserts[static_cast<size_t>(i)].c_str() : "";
    if (number >= BZV_MSG_FIRST && number <= BZV_MSG_LAST) {
        std::lock_guard<std::mutex> g(lookupLock());
        char text[QRX_MSG_BUFFER_SIZE];
        if (QRXGetMessage("bzvcymsg", text, number, in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8],
                            in[9]) > 0) {
            *out = text;
            return 0;
        }
    }
    out->clear();
    for (size_t i = 0; i < inserts.size() && i < BZV_MSG_MAX_INSERTS; ++i) {
        // Empty inserts are skipped so that they leave no double blanks.
        if (inserts[i].empty()) continue;
        if (!out->empty()) *out += ' ';
        *out += inserts[i];
    }
    return 1;
}

void BZVMsgCatalog::MsgPrintf(int number, const std::vector<std::string>& inserts) {
    if (BZVOS::RunningAsService()) return;
    std::string text;
    if (Text(number, inserts, &text) == 0) {
        // In this number range the first ten characters are dropped, so a text of exactly ten
        // prints an empty line.
        if (number >= 4600 && number <= 4649 && text.size() > 9) text.erase(0, 10);
    } else if (!inserts.empty()) {
        // Replaces the joined inserts from Text with the first one alone.
        text = inserts[0];
    } else {
        // No text and no format: the line still says which message it is and why.
        text = "message " + std::to_string(number) + " (its text is not in the catalogue bzvcymsg of $QRX_PATH/nls)";
    }
    std::lock_guard<std::mutex> lock(BZVOS::ConsoleLock());
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

void BZVMsgCatalog::MsgPrintf(const char* text) {
    if (BZVOS::RunningAsService() || !text) return;
    std::lock_guard<std::mutex> lock(BZVOS::ConsoleLock());
    std::fputs(text, stdout);
    std::fflush(stdout);
}
