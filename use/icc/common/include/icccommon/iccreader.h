// The secure card reader of the chip card programs: chosen once while the
// main window is created (none, the only one, or a choice in a dialog), then
// opened for each request and closed again before its result is looked at.
#pragma once

#include <cstdint>
#include <functional>

#include "comports/comports.h"
#include "guikit/guikit.h"
#include "usereqs/readercmds.h"
#include "usetabls/zovrecs.h"

// What differs between the two programs.
struct IccReaderChoice {
    int dialog;          // the selection dialog's resource
    int nameCtl, idCtl;  // its name list and reader ID controls
    int noReaderNote;    // shown when no secure card reader is customized
    long topic;          // help topic of the dialog and its controls
    const char* module;  // module of the trace of FnSelectSCR
};

// The chosen card reader record (all zero while none is chosen).
extern rdr_tab1_s iccChosenReader;
bool iccReaderChosen();

// The choice at start-up: false (after message 4003) when the program must end.
bool iccChooseReader(const IccReaderChoice& choice);
// Shows the reader ID of the name chosen in nameCtl in idCtl: 0, or 8 when
// the reader cannot be read.
short FnSelectSCR(GkWin dlg, int nameCtl, int idCtl);

// The chosen reader opened (0, or init_cr's code with its text; the reader
// is closed again on failure) and closed, for operations that keep it open
// over two requests.
short iccOpenReader(char* errorText);
void iccCloseReader();
// A command on the open reader and get_error on its reply when it returned 0.
short iccRequestOpen(const std::function<int16_t(uint16_t port, char* errorText)>& command, const void* reply,
                     char* errorText);

// Whether the card in the reader belongs to the set of the selected card (its
// 19-character number): the second group and the set number are compared.
bool iccSameSet(const resp11_s& reader, const char* selected);

// One request on the chosen reader: open it, run command (its result, the
// reply it filled), judge the reply with get_error when the command returned
// 0, close the reader after every successful open. The open's, the command's
// or get_error's code; errorText (CR_ERROR_TEXT_SIZE bytes) gets the text.
short iccReaderRequest(const std::function<int16_t(uint16_t port, char* errorText)>& command, const void* reply,
                       char* errorText);
