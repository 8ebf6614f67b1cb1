// The box of a message: the help binding gets the whole text, the box a copy
// cut to what it shows.
#include "guicommon/msgbox.h"

#include <string>

#include "guikit/guikit.h"
#include "helpbind/helpbind.h"

void zov_show_box(bool note, const char* text, size_t boxChars) {
    qrx_SetMessageBuffer(text);
    std::string box(text);
    if (box.size() > boxChars) box.resize(boxChars);
    if (note) gk_dm_note(box.c_str());
    else gk_dm_error(box.c_str());
}
