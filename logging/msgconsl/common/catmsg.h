// The catalogue message helpers of the two log viewers: texts of the main
// catalogue shown in the GUI kit's boxes (and kept for the help on messages),
// and program traces with texts of the plug-in catalogue.
#pragma once

// Kinds of FnPostCatMsg.
enum : int { CATMSG_ERROR = 0, CATMSG_NOTE = 1 };

// Shows main catalogue message number with one text insert (may be null) in
// the note box (kind 1) or the error box, cut to 199 characters, after handing
// it to the help binding.
void FnPostCatMsg(int kind, int number, const char* insert);
// The same for the one message whose insert is a number (4021, the code).
void FnPostCatMsgCode(int kind, int number, long code);
// Main catalogue message number with one insert into buffer (at most 352
// characters), handed to the help binding as well.
void FnGetCatMsg(int number, char* buffer, const char* insert);
// Plug-in catalogue message number with one insert as a program trace record
// (blank component) at level, with module, function, the codes and the
// caller's source position. When the trace cannot be written, message 4308
// (insert: the UFM client's last logged message) is shown and the application
// ends. The trace's result.
unsigned short FnLogCatMsg(int number, int level, const char* module, const char* function, int rc, int reason,
                           const char* insert, const char* file = __builtin_FILE(), int line = __builtin_LINE());
// Opens the main and the plug-in catalogue: 0, or 12 when one cannot be opened.
int FnOpenCatalogs();
// Closes what FnOpenCatalogs opened: 0, or 12 when a close fails.
int FnCloseCatalogs();
