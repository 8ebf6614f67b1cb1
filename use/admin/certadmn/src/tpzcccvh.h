// The certificate handling's main window 101 and what its dialogs share: the
// entry table of the listed certificates, the list filter, the messages and
// traces of the program, and the card reader connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "comports/comports.h"
#include "guikit/guikit.h"
#include "usetabls/zovrecs.h"

// One certificate of the list, its fields as zero-terminated texts.
struct CvEntry {
    char dest[9];
    char expiry[6];       // "MM.YY"
    char number[5];
    char origin[7];       // "local" or "remote"
    char version[4];      // empty for "remote"
    char status[12];
    char date[9];         // "DD.MM.YY"
    char readerName[9];
    char readerId[7];
    char statusText[50];
};

// The record of the dialogs that need the main window.
struct CvDialogData {
    GkWin parent;
};

enum CvFilter : int { CV_FILTER_OWN = 0, CV_FILTER_BLACKLISTED = 1, CV_FILTER_ALL = 2 };

// The list filter (View, Include); starts as Own.
extern CvFilter cvFilter;

// Fills the list and the entry table: 0; 4 a database call failed; 8 no memory
// for the entry table; 12 the list refused to be cleared or a line.
short FnRefreshLB(GkWin win);
// FnRefreshLB with message 4003, 4002 or 4000 (kind 2) for 4, 8 or 12, the
// insert given: the refresh's result.
short FnRefreshShown(GkWin win, void* insert = nullptr);
// The entry of the certificate number (4 characters) of destination (8), over
// all counted entries; null (and trace 3081) when there is none.
CvEntry* FnGetCVPtr(const char* number, const char* destination);
// Frees the entry table (at the shut-down).
void FnFreeCVTable();
// The word of a certificate status code ("..........." for an unknown one).
const char* cvStatusWord(int16_t code);
// Fills the entry from a certificate row and the name of its reader.
void cvFillEntry(CvEntry* entry, const cv_tab2_s& row, const char* readerName);
// The list line of an entry.
void cvListLine(const CvEntry& entry, char* line, size_t size);

long FnCertMainWin(GkWin win, GkEvent* ev);
void FnCertMenu(GkWin win, long command);

// Message N (kind K): FnPopupMsg of the main catalogue.
void cvMessage(int kind, int number, void* insert = nullptr);
// Trace M of the second catalogue, module tpzcccvh, return code 12.
void cvTrace(int number, const char* function, short reason, const char* insert = nullptr);
// Trace 3050 of a failed call: "<code>, function '<call>'".
void cvTraceSql(const char* function, long sql, const char* call);

// Dialog 103 "Request Certificate" and 107 "Read CV-ID from SCR".
long FnRequestDlg(GkWin dlg, GkEvent* ev);
long FnReadDlg(GkWin dlg, GkEvent* ev);

// The names of the secure card readers into the combo box: 0 at least one;
// 4 none; 8 database error.
short fillNickCB(GkWin dlg, int combo);
// The reader ID of the reader chosen in the combo box into the ID field: 0,
// or 8 database error.
short selectSCR(GkWin dlg, int combo, int idField);

// The open card reader of one operation: init_cr from its row, close_cr in
// any case.
struct CvReader {
    rdr_tab1_s row{};
    bool open = false;

    uint16_t port() const { return static_cast<uint16_t>(row.com_port); }
    short openIt(char* errorText);
    void closeIt();
    ~CvReader() { closeIt(); }
};

// Disables the dialog and shows the busy cursor for an operation; enables it
// again when the operation returns.
struct CvBusy {
    explicit CvBusy(GkWin dlg);
    ~CvBusy();
    GkWin dlg;
};

// The selected lines of the main list, in list order.
std::vector<std::string> cvSelectedLines(GkWin main);
// The entry of a list line (destination characters 1 to 8, CV number 24 to 27).
CvEntry* cvEntryOfLine(const std::string& line);
// The 16-character CV-ID of an entry and its 4-character check value.
std::string cvIdOf(const CvEntry& entry);
std::string cvCheckValue(const std::string& cvId);
// Refreshes the main list after a dialog with the fixed texts of its errors.
void cvRefreshAfterDialog(GkWin main);
// Trace M of a failed request library call, its code as text.
void cvTraceCode(int number, const char* function, short rc);

// Dialogs 104, 106, 109 and 110.
long FnBlacklistDlg(GkWin dlg, GkEvent* ev);
long FnEnterBlacklistedDlg(GkWin dlg, GkEvent* ev);
long FnRevokeDlg(GkWin dlg, GkEvent* ev);
long FnDeleteDlg(GkWin dlg, GkEvent* ev);

// Copies the source field of sourceWidth characters into the zeroed target
// without its leading blanks and with each run of blanks made one blank: 0, or
// 8 when no work memory can be had.
int memcpy_with_strip(char* target, const char* source, size_t targetSize, size_t sourceWidth);
