// The message functions of rsakeygn: the open-catalogue helpers in the
// program's own form. Informational texts lose their id in boxes and copies,
// a box shows at most 349 characters, and the help binding gets no text.
#pragma once

enum : int { RSA_MSG_NOTE = 1, RSA_MSG_ERROR = 2 };

short FnOpenCatalogs(void);
short FnCloseCatalogs(void);
void FnPostCatMsg(int kind, int number, void* insert);
void FnGetCatMsg(int number, char* text, void* insert);
short FnLogCatMsg(int number, unsigned short level, const char* module, const char* function, short rc, short reason,
                  void* insert);
