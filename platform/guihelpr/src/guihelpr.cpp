// The GUI helpers: the edit field mask check and password fields on the kit's
// application data of a control, caret and style calls on the kit's edit
// fields, and the key and question box helpers.
#include "guihelpr/guihelpr.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "fnctrace/fnctrace.h"
#include "helpbind/helpbind.h"

namespace {

// Keeps edit and password fields within their masks and turns Enter and Escape into control
// events. InitEntryField attaches a heap block to the control, the check functions find it again
// through dataOf, and FreeEntryField detaches and deletes it. A check reads the control's text
// into a buffer, corrects it there and puts it back with the caret set again. Caret, style and
// list position calls do nothing on a control without a native window.
constexpr int kMaxText = 80;
// Holds the text of the password field checked last; the next check overwrites it, so the lasting
// copy is the one in the field's own data.
char passwordBuffer[kMaxText + 1];  // one buffer of the library for all password fields

EntryFieldData* dataOf(long control) {
    long data = gk_vobj_get_data(control);
    return data == 0 || data == -1 ? nullptr : reinterpret_cast<EntryFieldData*>(data);
}

bool isEditType(long control) {
    int type = gk_vobj_get_type(control);
    return type == GK_CTL_EDIT || type == GK_CTL_COMBO;
}

// Whether mask letter m accepts c; upper says whether a-z becomes A-Z. False
// with known false when the letter is outside the table.
bool accepts(char m, unsigned char c, bool& upper, bool& known) {
    known = true;
    upper = false;
    // This comes before the table, so a control character passes even under a mask letter that is
    // not in the table.
    if (iscntrl(c)) return true;
    switch (m) {
        case '9': return isdigit(c);
        case 'A': return isalnum(c);
        case 'B': return c == '0' || c == '1';
        // upper is set even when the character is refused; the caller looks at it only after an
        // acceptance.
        case 'G': upper = true; return isalpha(c);
        case 'L': upper = true; return true;
        case 'U': upper = true; return isalnum(c);
        case 'X': upper = true; return c != ' ';
        case 'a': return isalnum(c) || ispunct(c) || isspace(c);
        case 'b': return isalnum(c) || c == '_';
        case 'l': return true;
        case 'n': upper = true; return isalnum(c) || c == '#' || c == '$' || c == '@';
        case 'u': upper = true; return isalnum(c) || c == '_';
        case 'x': return c != ' ';
        default: known = false; return false;
    }
}

// buf needs room for 81 bytes. It is emptied first so that it is a valid string even if the kit
// writes nothing.
void readText(long control, char* buf) {
    buf[0] = '\0';
    gk_vobj_get_title(control, buf, kMaxText + 1);
}

// The text is set only when it differs from the one shown; the caret is set in either case.
void setTextKeepCaret(long control, const char* text, long caret) {
    char now[kMaxText + 1];
    readText(control, now);
    if (strcmp(now, text) != 0) gk_vobj_set_title(control, text);
    SetCursorPosition(control, caret);
}

}  // namespace

// Stops at the first refused character, so one call removes at most one. Mask "999" with "1a2b"
// gives out "12b", position 2 and 8; the b is left for the next call. *position is written only
// together with 8.
long EntryFieldCheckText(const char* mask, const char* text, char* out, long* position) {
    size_t maskLength = mask != nullptr ? strlen(mask) : 0;
    snprintf(out, kMaxText + 1, "%s", text != nullptr ? text : "");
    for (size_t i = 0; i < maskLength && out[i] != '\0'; ++i) {
        bool upper = false, known = true;
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (accepts(mask[i], c, upper, known)) {
            if (upper && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
            continue;
        }
        if (!known) {
            // Copying the text again undoes capitals already applied to the characters before this
            // one.
            snprintf(out, kMaxText + 1, "%s", text != nullptr ? text : "");  // the text stays
            if (position != nullptr) *position = static_cast<long>(i);
            return ENTRY_REJECTED;
        }
        // The length counted from i covers the rest after i plus the terminator: for "1a2" at i =
        // 1 it is 2, which moves the "2" and the end of the string.
        memmove(out + i, out + i + 1, strlen(out + i));
        if (position != nullptr) *position = static_cast<long>(i + 1);
        return ENTRY_REJECTED;
    }
    // Reached only when each character under the mask was accepted: "1234" with "999" becomes
    // "123". With an empty or null mask, a text that is not empty comes straight here.
    if (strlen(out) > maskLength) {
        out[strlen(out) - 1] = '\0';
        return ENTRY_TOO_LONG;
    }
    return ENTRY_OK;
}

void InitEntryField(long control, char* mask, char* initialText) {
    QRXFuncTrace trace("", "InitEntryField", __FILE__, __LINE__);
    // Frees an earlier block first; overwriting the pointer would leak it.
    FreeEntryField(control);
    auto* data = new (std::nothrow) EntryFieldData{};
    if (data == nullptr) return;
    snprintf(data->mask, sizeof data->mask, "%s", mask != nullptr ? mask : "");
    // Measured on the copy, which is cut to 80 characters, so the length stays a valid index into
    // passwordBuffer.
    data->maskLength = static_cast<int32_t>(strlen(data->mask));
    snprintf(data->text, sizeof data->text, "%s", initialText != nullptr ? initialText : "");
    gk_vobj_set_title(control, data->text);
    gk_vobj_set_data(control, reinterpret_cast<long>(data));
    long position = 0;
    // This may correct the control's text, but data->text keeps the initial text as it was passed.
    EntryFieldCheckProc(control, &position);
}

// The block is detached before it is deleted, so the control does not keep a pointer to freed
// memory. A second call finds no data and returns. Pointers from PSWGetEntry end here.
void FreeEntryField(long control) {
    QRXFuncTrace trace("", "FreeEntryField", __FILE__, __LINE__);
    EntryFieldData* data = dataOf(control);
    if (data == nullptr) return;
    gk_vobj_set_data(control, 0);
    delete data;
}

long EntryFieldCheckProc(long control, long* position) {
    QRXFuncTrace trace("", "EntryFieldCheckProc", __FILE__, __LINE__);
    EntryFieldData* data = dataOf(control);
    // The caret is read before the text is replaced, since it has to be put back afterwards.
    long caret = GetCursorPosition(control);
    if (data == nullptr) return ENTRY_TOO_LONG;
    char text[kMaxText + 1];
    if (gk_vobj_get_title(control, text, sizeof text) == nullptr) return ENTRY_OK;
    char checked[kMaxText + 1];
    long pos = 0;
    long rc = EntryFieldCheckText(data->mask, text, checked, &pos);
    if (position != nullptr && rc == ENTRY_REJECTED) *position = pos;
    if (rc == ENTRY_REJECTED) {
        // After a removal the texts differ. For an unknown mask letter they are equal, so text and
        // caret stay and only the beep follows.
        if (strcmp(checked, text) != 0) {
            gk_vobj_set_title(control, checked);
            SetCursorPosition(control, pos);
        }
        gk_beep();
        return rc;
    }
    // Reached with 0 when letters were made capitals, or with -1 when the last character was cut.
    if (strcmp(checked, text) != 0) setTextKeepCaret(control, checked, caret);
    return rc;
}

// Only the length is checked here; the mask letters are not applied. With a mask of 8, nine typed
// characters are cut to 8, stored, and answered with a beep and 0, so 0 can still mean that a text
// was stored.
int PSWFieldCheckProc(long control) {
    QRXFuncTrace trace("", "PSWFieldCheckProc", __FILE__, __LINE__);
    long caret = GetCursorPosition(control);
    EntryFieldData* data = dataOf(control);
    if (data == nullptr) return 0;
    readText(control, passwordBuffer);
    if (static_cast<int32_t>(strlen(passwordBuffer)) > data->maskLength) {
        passwordBuffer[data->maskLength] = '\0';
        snprintf(data->text, sizeof data->text, "%s", passwordBuffer);
        setTextKeepCaret(control, passwordBuffer, caret);
        gk_beep();
        return 0;
    }
    snprintf(data->text, sizeof data->text, "%s", passwordBuffer);
    setTextKeepCaret(control, passwordBuffer, caret);
    return 1;
}

// Returns a pointer into the control's block, not a copy: its content changes with the next
// password check, and it is valid until FreeEntryField or a new InitEntryField.
char* PSWGetEntry(long control) {
    QRXFuncTrace trace("", "PSWGetEntry", __FILE__, __LINE__);
    static char empty[1] = "";
    EntryFieldData* data = dataOf(control);
    return data != nullptr ? data->text : empty;
}

// A null text is equal to nothing, not even to another null.
int CheckPSWEntryfields(char* first, char* second) {
    if (first == nullptr || second == nullptr) return 0;
    return strcmp(first, second) == 0 ? 1 : 0;
}

// Start and end get the same position, so an existing selection collapses to the caret.
void SetCursorPosition(long control, long position) {
    QRXFuncTrace trace("", "SetCursorPosition", __FILE__, __LINE__);
    if (gk_vobj_get_attr(control, GK_ATTR_NATIVE_WIN) == 0 || !isEditType(control)) return;
    gk_edit_set_selection(control, position, position);
}

long GetCursorPosition(long control) {
    QRXFuncTrace trace("", "GetCursorPosition", __FILE__, __LINE__);
    long start = 0, end = 0;
    if (gk_vobj_get_attr(control, GK_ATTR_NATIVE_WIN) == 0 || !isEditType(control)) return 0;
    return gk_edit_get_selection(control, &start, &end) ? end : 0;
}

long SetPasswordStyle(long control) {
    QRXFuncTrace trace("", "SetPasswordStyle", __FILE__, __LINE__);
    if (gk_vobj_get_attr(control, GK_ATTR_NATIVE_WIN) != 0) gk_edit_set_password(control, '*');
    return 0;
}

long SetReadonlyStyle(long control) {
    QRXFuncTrace trace("", "SetReadonlyStyle", __FILE__, __LINE__);
    if (gk_vobj_get_attr(control, GK_ATTR_NATIVE_WIN) != 0) gk_edit_set_readonly(control, true);
    return 0;
}

long SetDefaultPushbuttonStyle(long control) {
    QRXFuncTrace trace("", "SetDefaultPushbuttonStyle", __FILE__, __LINE__);
    if (gk_vobj_get_attr(control, GK_ATTR_NATIVE_WIN) != 0) gk_button_set_default(control);
    return 0;
}

// For objects other than edit fields and combination boxes both caret calls do nothing, which
// leaves a plain title change.
void qrx_xvt_vobj_set_title(long object, char* text) {
    QRXFuncTrace trace("", "qrx_xvt_vobj_set_title", __FILE__, __LINE__);
    long caret = GetCursorPosition(object);
    gk_vobj_set_title(object, text);
    SetCursorPosition(object, caret);
}

void qrx_lbox_ret(long window, GkEvent* event, int listId) {
    if (event == nullptr || event->type != GK_E_CHAR || event->key != GK_K_ENTER) return;
    GkWin list = gk_win_get_ctl(window, listId);
    // Without a selected line Enter has no effect; with several, the event carries the first.
    if (list == 0 || gk_list_get_sel_count(list) < 1) return;
    GkEvent click;
    click.type = GK_E_CONTROL;
    click.ctlId = listId;
    click.ctl = list;
    click.ctlType = gk_vobj_get_type(list);
    click.action = GK_CA_DBLCLICK;
    click.position = gk_list_get_first_sel(list);
    gk_dispatch_event(window, &click);
}

void qrx_escape(long window, GkEvent* event, int id) {
    if (event == nullptr || event->type != GK_E_CHAR || event->key != GK_K_ESC) return;
    GkWin ctl = gk_win_get_ctl(window, id);
    GkEvent click;
    click.type = GK_E_CONTROL;
    click.ctlId = id;
    click.ctl = ctl;
    click.ctlType = gk_vobj_get_type(ctl);
    click.action = GK_CA_CLICK;
    gk_dispatch_event(window, &click);
}

long GetListboxTopPosition(long listBox) {
    QRXFuncTrace trace("", "GetListboxTopPosition", __FILE__, __LINE__);
    if (gk_vobj_get_attr(listBox, GK_ATTR_NATIVE_WIN) == 0 || gk_vobj_get_type(listBox) != GK_CTL_LISTBOX) return 0;
    return gk_list_get_top(listBox);
}

void SetListboxTopPosition(long listBox, long index) {
    QRXFuncTrace trace("", "SetListboxTopPosition", __FILE__, __LINE__);
    if (gk_vobj_get_attr(listBox, GK_ATTR_NATIVE_WIN) == 0 || gk_vobj_get_type(listBox) != GK_CTL_LISTBOX) return;
    gk_list_set_top(listBox, static_cast<int>(index));
}

int qrx_xvt_dm_post_ask(const char* b1, const char* b2, const char* b3, const char* format, ...) {
    char text[352];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
    va_end(args);
    // The buffer is longer than 200, so this index is in range for any text; a shorter text
    // already ends before it.
    text[200] = '\0';
    // Stored before the box opens, so the text is in place while the question waits for its
    // answer.
    qrx_SetMessageBuffer(text);
    return gk_dm_ask(b1, b2, b3, text);
}

long qrx_xvt_Icon(long, char*, unsigned long, unsigned long, char*) { return 0; }
