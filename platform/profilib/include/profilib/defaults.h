// The per-user defaults file "zblux.def": open it (optionally creating and
// locking it), read it into one process-wide tree, query and change the tree
// by key paths, write it back and close it; and the window titles built from
// the title settings kept in it. One defaults file at a time per process, used
// from one thread at a time. Results are 0, 4 or 8; the detail is in
// qrxrc_reason.
//
// Key path: names separated by commas ("WIN_TITLE,USER_ID"); the empty path is
// the top level. Value arrays come from QRXRCNewPtrArray; in them a text that
// begins with "@" stands for a key (the rest is its name), any other text for a
// value, and a list of texts ends at the first null pointer or empty text.
#pragma once

#include <cstdint>

// Reason of the last call (most calls set it to 0 on entry).
extern int32_t qrxrc_reason;

enum : int32_t {
    QRXRC_CREATED = 701,         // the file did not exist and was created empty (result 4)
    QRXRC_NO_MEMORY = 801,
    QRXRC_SYNTAX = 802,          // syntax error in the file
    QRXRC_NO_REPLACE = 803,      // the file could not be rewritten
    QRXRC_NOT_FOUND = 804,       // a path part or a text to remove is not in a non-empty list
    QRXRC_EMPTY_LIST = 805,      // the list to search is empty, or a path goes on below a value
    QRXRC_NO_ENTRIES = 806,      // a path goes on into a key without entries
    QRXRC_ARRAY_SHORT = 807,     // the array has fewer slots than entries to deliver
    QRXRC_NO_TREE = 808,         // no defaults file was opened
    QRXRC_NO_FILE = 809,         // no file open, or it cannot be opened
    QRXRC_LOCK_STATE = 810,      // not locked (unlock, write), or already locked (read with lock)
    QRXRC_EXISTS = 811,          // the entry to add exists already
    QRXRC_SEM_FAILED = 813,      // the lock semaphore failed
    QRXRC_LOCK_TIMEOUT = 814,    // the lock was not obtained within 5000 ms
    QRXRC_NO_USER = 815,         // the current user's account cannot be used
};

// Flags of OpenDefaultsFile and ReadDefaultsFile.
enum : unsigned short { QRXRC_OPEN_CREATE = 1, QRXRC_OPEN_LOCK = 2 };

// OpenDefaultsFile with the current user's file (home directory + "zblux.def",
// the current directory when the home directory is empty); 8 with 815 when the
// current user's account cannot be used.
unsigned short GetAndOpenDefaultsFile(unsigned short flags);
// Opens path for reading and writing and starts a new, empty tree. Flag 1
// creates a missing file (then 4 with 701), flag 2 locks it (on failure the file
// is closed again and the lock's code returned). 0, 4, or 8 with 809 or 801.
unsigned short OpenDefaultsFile(const char* path, unsigned short flags);
// Reads the open file into the tree (replacing its entries) and goes back to
// the file's start. Flag 2 locks first (4 with 810 when already locked). 0, or 8
// with 809, 808, 802 or 801. An empty file is a syntax error.
unsigned short ReadDefaultsFile(unsigned short flags);
// Writes the whole tree over the file. Needs the lock (810) and an open file
// (809). The new text goes to "<path>.tmp" in the same directory, which is
// synced and renamed over the file, so a failed write leaves the old file
// whole (803). 0 or 8.
unsigned short WriteDefaultsFile();
// Closes the file; when locked, unlocks and returns the unlock's result. 0.
unsigned short CloseDefaultsFile();
// Takes the lock: the instance-wide resource semaphore named after the file's
// path in lower case, waited for at most 5000 ms. 0, or 8 with 809, 813 or 814.
unsigned short LockDefaultsFile();
// Gives the lock back: 0, or 8 with 810 (not locked) or 813.
unsigned short UnlockDefaultsFile();

// An array of count slots of length + 1 bytes (all empty); null with 801.
char** QRXRCNewPtrArray(unsigned short count, unsigned short length);
void QRXRCFreePtrArray(char** array);

// Adds to the list of path (the top level for ""): the first text "@name"
// appends a key with the following texts as its values, otherwise every text is
// appended as a value. 8 with the lookup's reason, or 811 when the first text
// without its first character names an entry of the list already.
unsigned short QRXRCAddDefault(const char* path, char** array);
// Removes the entry of path with everything below it (array null), or for each
// text of array the first entry of that entry's list with that text (804 for
// one not there; the result is that of the last text). 0 or 8.
unsigned short QRXRCRmvDefault(const char* path, char** array);
// Copies the entries of path's list into the slots (a key as "@name"), at most
// the slot length of each; stops at the array's end with 807. The number of
// texts copied; 0 when the path is not found.
unsigned short QRXRCGetDefault(const char* path, char** array);
// count = number of entries of path's list, length = the longest entry text of
// the process so far (a key counted with its "@"; it never decreases). 0, or 8
// with the lookup's reason (outputs unchanged).
unsigned short QRXRCGetDefaultDimensions(const char* path, unsigned short* count, unsigned short* length);
// Replaces the entries of the key of path by the texts of array. 0 or 8.
unsigned short QRXRCUpdDefault(const char* path, char** array);

// The title settings of the current user (WIN_TITLE: USER_ID, INSTNAME,
// HOSTNAME; 1 show, 0 hide; 1 when not set). 0; 4 when the file cannot be read
// (or a setting is missing); 8.
int QRXReadTitleDefaults(int* user, int* instance, int* host);
// Writes the three title settings into the current user's file. 0 or 8.
int QRXWriteTitleDefaults(int user, int instance, int host);
// title, and when any part is shown "  [user@instance.host]" with the parts
// chosen, into buffer (size bytes, terminated). 0; 4 when buffer is too short
// (unchanged) or the settings could not be read; 8.
int QRXWinTitle(const char* title, char* buffer, int size);
