// The box of a message: the help binding gets the whole text, the box a copy
// cut to what it shows.
#include "guicommon/msgbox.h"

#include <string>

#include "guikit/guikit.h"
#include "helpbind/helpbind.h"
#include "osfacet/msgcat.h"

void zov_show_box(bool note, const char* text, size_t boxChars) {
    qrx_SetMessageBuffer(text);
    std::string box(text);
    if (box.size() > boxChars) box.resize(boxChars);
    if (note) gk_dm_note(box.c_str());
    else gk_dm_error(box.c_str());
}

bool zov_open_catalog(const char* name, char** handle) {
    if (QRXOpenMessageCat(name, handle) != 0) {
        *handle = nullptr;
        return false;
    }
    char probe[QRX_MSG_BUFFER_SIZE];
    if (QRXGetMessage2(*handle, probe, 0) == QRX_MSG_CAT_NOT_LOADED) {
        QRXCloseMessageCat(handle);
        *handle = nullptr;
        return false;
    }
    return true;
}
