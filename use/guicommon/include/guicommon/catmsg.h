// The message functions of the ZOV operator programs, open-catalogue form: the
// program opens both catalogues once at its start (FnOpenCatalogs) and closes
// them at its end; the helpers read from the open catalogues. They open no
// function trace object.
#pragma once

// Box kinds: 1 a note box, any other value an error box.
enum : int { CAT_MSG_NOTE = 1, CAT_MSG_ERROR = 2 };

// Opens the main catalogue, then the second: 0, or 12 at the first that fails
// (the second is then not tried).
short FnOpenCatalogs(void);
// Closes each catalogue marked open, main first: 0, or 12.
short FnCloseCatalogs(void);
// Shows main-catalogue message number with the insert; a text of 200 or more
// characters is cut to 199 in the box; the whole text goes to
// qrx_SetMessageBuffer.
void FnPostCatMsg(int kind, int number, void* insert);
// Copies the whole main-catalogue text into text (352 bytes) and hands it to
// qrx_SetMessageBuffer.
void FnGetCatMsg(int number, char* text, void* insert);
// Traces the second-catalogue text under the blank component and the source
// name of FnCatMsgSource: 0; when the trace cannot be written it shows message
// 4308 with the UFM client's last logged text and ends the program.
short FnLogCatMsg(int number, unsigned short level, const char* module, const char* function, short rc, short reason,
                  void* insert);

// The source name that the traces of FnLogCatMsg carry (the program's
// operations source); set by the program before its first trace.
extern const char* FnCatMsgSource;
