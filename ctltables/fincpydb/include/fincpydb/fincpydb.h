// The FIN Copy service definitions of the control database QRXCNTRL as the
// customizer edits them: a definition (service id and activation) with its
// message types, each with its field tags, held in string lists of the GUI
// kit. The functions run on the caller's current connection and in its unit of
// work and never commit. Results are 16-bit: the SQL code, or the two below.
#pragma once

#include <cstdint>

#include "guikit/guikit.h"

enum : int16_t {
    FINCPYDB_NO_MEMORY = 10000,
    FINCPYDB_NO_LIST = 999,  // a temporary list cannot be created
};

// A definition; texts zero-terminated, trailing blanks removed.
struct COPYSERVICEID {
    char serviceId[4];
    char activationDate[9];  // "YYYYMMDD", as edited
    char activationTime[5];  // "HHMM", as edited
    char flag1;
    char text8[9];
    int16_t number1;
    char flag2;
    char code2[3];
    char code3[4];
    GkSList* msgTypes;  // elements: the message type, data a COPYMSGTYPE
    int16_t number2;
    int16_t zero;
    char storedDate[9];  // the key as read from the database
    char storedTime[5];
};

// Element data of the message-type list.
struct COPYMSGTYPE {
    char msgType[4];
    char text1[4];
    char text2[4];
    char text3[4];
    GkSList* fieldTags;  // the field tags as strings, without data
};

extern "C" {

// One element per definition (ordered by service id and activation) appended
// to list: its string the service id, two blanks, the date, two blanks and the
// time; its data a new COPYSERVICEID with its message-type list. 100 after the
// last definition, else the first error (or FINCPYDB_NO_MEMORY).
int16_t SqlReadCSID(GkSList* list);
// Inserts the definition (activation from date and time, seconds and fraction
// zero), one row per message type and one per field tag (cut to three
// characters); stops at the first error and returns its code.
int16_t SqlInsertCSID(const COPYSERVICEID* def);
// Deletes the definition with its message types and field tags. The key is the
// stored activation when date or time were edited, else the current one.
int16_t SqlDeleteCSID(const COPYSERVICEID* def);
// Fills the list control with the numeric message types, sorted, leaving out
// those of exclude. They come from the library GXTNMTU when both its entries
// are there (0), else from the database's message types (the code that ended
// the reading; a failed open is returned with the control untouched).
int16_t SqlFillMsgTypesCSID(GkWin listControl, const GkSList* exclude);
// Appends every currency code to the list control; the code that ended the reading.
int16_t SqlFillCurrencyCSID(GkWin listControl);

}  // extern "C"
