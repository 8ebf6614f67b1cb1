// The message functions of the ZOV operator programs, catalogue-per-call form:
// each call opens the catalogue it needs ("msgcatmain.dll" or
// "msgcatplug.dll"), reads the numbered text with its insert, closes the
// catalogue again, and shows the text in a box, copies it or traces it. They
// work whether or not the catalogues were opened before. A program that
// compiles them in exports them by name (the programs link with
// ENABLE_EXPORTS).
#pragma once

extern "C" {

// Box kinds: 3 a note box, any other value an error box.
enum : int { TPZ_MSG_ERROR = 1, TPZ_MSG_ERROR2 = 2, TPZ_MSG_NOTE = 3 };

// Opens each catalogue whose handle is null, the main one first (when it fails
// the second is not tried): 0, or 12. The argument is not used.
short FnOpenMessageCatalogs(char** unused);
short FnQRXOpenMessageCatalogs(void);
// Closes each open catalogue (main first) and nulls its handle: 0, or 12 at the
// first close that fails.
short FnCloseMessageCatalogs(void);
short FnQRXCloseMessageCatalogs(void);

// Shows main-catalogue (FnPopupMsg2: second-catalogue) message number with the
// printf-style insert in a box, its text cut after 200 characters and shown
// literally; the whole text goes to qrx_SetMessageBuffer.
void FnPopupMsg(int kind, int number, void* insert);
void FnPopupMsg2(int kind, int number, void* insert);
// Copies the whole main-catalogue text (352 bytes at most) into text.
void FnGetMessage(int number, char* text, void* insert);
void FnGetMessage2(int number, char* text, void* insert1, void* insert2);
// Traces the main-catalogue (FnPLogMessage: second-catalogue) text under the
// blank component with the source name tpzcbgui: the trace write's result.
short FnLogMessage(int number, unsigned short level, char* module, char* function, short rc, short reason,
                   void* insert);
short FnPLogMessage(int number, unsigned short level, char* module, char* function, short rc, short reason,
                    void* insert);

}  // extern "C"

// Size of the texts shown and fetched (text and terminator).
constexpr int TPZ_MSG_TEXT_SIZE = 352;
