// The main message catalogue, opened on first use and kept for the process.
#include "usereqs/catalog.h"

#include <cstdio>

#include "osfacet/msgcat.h"

namespace {

char* catalogue = nullptr;

}  // namespace

int get_msg9(int number, const char* const* inserts, int count, char* buffer) {
    if (!catalogue) {
        const int rc = QRXOpenMessageCat("msgcatmain.dll", &catalogue);
        if (rc != 0) {
            std::snprintf(buffer, QRX_MSG_BUFFER_SIZE,
                          "RERID AVOD - Unable to open message file, msg no = %d, rc = %d", number, rc);
            catalogue = nullptr;
            return 0;
        }
    }
    if (count < 0 || count > 5) return 0;
    const char* a[5] = {"", "", "", "", ""};
    for (int i = 0; i < count; ++i) a[i] = inserts[i] ? inserts[i] : "";
    // The layer reads the catalogue at its first lookup: a catalogue that
    // cannot be read shows there, and counts as one that did not open.
    const int rc = QRXGetMessage(catalogue, buffer, number, a[0], a[1], a[2], a[3], a[4]);
    if (rc == QRX_MSG_CAT_NOT_LOADED) {
        std::snprintf(buffer, QRX_MSG_BUFFER_SIZE, "RERID AVOD - Unable to open message file, msg no = %d, rc = %d",
                      number, rc);
        QRXCloseMessageCat(&catalogue);
    }
    return 0;
}
