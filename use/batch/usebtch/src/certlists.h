// The two certificate identification lists of a card reader row: each 16
// entries of 20 characters (owner address 8, expiry YYMM 4, further data 8)
// followed by the 3-character BKE version of the list. An empty or invalidated
// entry starts with a blank; an expired one is overwritten with "TPZINVAL".
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "usetabls/zovrecs.h"

enum : int {
    CV_ENTRIES = 16,
    CV_ENTRY = 20,
    CV_LIST = CV_ENTRIES * CV_ENTRY,  // 320
    CV_LIST_WITH_VERSION = CV_LIST + 3,
};

// List 0 or 1 of the row, and its version.
inline char* cvList(rdr_tab1_s& row, int list) { return row.rdr_cv_data + list * CV_LIST_WITH_VERSION; }
inline const char* cvList(const rdr_tab1_s& row, int list) { return row.rdr_cv_data + list * CV_LIST_WITH_VERSION; }
inline char* cvVersion(rdr_tab1_s& row, int list) { return cvList(row, list) + CV_LIST; }
inline const char* cvVersion(const rdr_tab1_s& row, int list) { return cvList(row, list) + CV_LIST; }

inline bool cvEntryEmpty(const char* entry) { return entry[0] == ' ' || entry[0] == '\0'; }
inline bool cvListEmpty(const char* list) { return cvEntryEmpty(list); }
// A version of three digits; blanks, zero bytes or other text are none.
inline bool cvHasVersion(const char* version) {
    for (int i = 0; i < 3; ++i)
        if (version[i] < '0' || version[i] > '9') return false;
    return true;
}

// Stores a list of identifications (320 characters) that the reader returned
// for version into the row, keeping the lowest version in list 1: "000"
// moves a higher list 1 to list 2 and takes list 1 (list 2 then "001"); a
// version below list 1's moves list 1 to list 2 and takes list 1; list 1's
// own version, or none, replaces list 1; a version above list 1's replaces
// list 2 unless list 2 holds a lower one, and never relabels another list.
void storeReaderList(rdr_tab1_s& row, const char* version, const char* list);

// The entries of a certificate list (MT 092, MT 094) in text from position at:
// each line may begin with up to 65 blanks; the list ends at "-", at
// "PLEASE" or where fewer than 16 characters remain. An entry is 16
// characters (owner address 8, certificate data 8) followed by a blank; the
// next one starts on the next line. 0 at the list's end, 8 at an entry
// without its blank (the entries before it are in entries). Nothing past the
// text is read.
int useb_cv_entries(const char* text, int length, int at, std::vector<std::string>* entries);
// Where the list of an MT 094 begins: behind the first CR LF within 256
// characters of from (the position of "312:") that no "." follows; -1 when
// there is none.
int useb_mt094_list(const char* text, int length, int from);
