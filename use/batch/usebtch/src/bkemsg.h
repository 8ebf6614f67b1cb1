// The fields that the handlers of the bilateral key exchange take from the
// text of an MT 960 to MT 967. The scan starts at text position 47 and never
// reads past the text's length; a value cut short by the end of the text is
// left empty.
#pragma once

#include <cstdint>

enum : int {
    BKE_SCAN_FROM = 47,
    BKE_MAX_IDD = 6,  // key identifications of one discontinuation
};

struct bke_fields_s {
    char trn[17];         // ":20:", up to 16 characters up to CR
    char related[17];     // ":21:", up to 16 characters up to ":" or CR
    char receiver[9];     // "RCV/" in its completed form (the key of the key record)
    char originator[9];   // "ORG/"
    bool hasReceiver, hasOriginator;
    char version[4];      // "/BKEVERSION/", "000" without one
    char ida[17];         // "IDA/": key id, effective date, key check value
    char erf[17];         // "ERF/", up to 16 characters up to ")"
    char idd[BKE_MAX_IDD][17];
    int iddCount;
    bool iddAll;          // "IDD/" followed by a blank: every key
    bool duplicate;       // "PDE:" or "PDM:"
    int csm;              // position of "CSM(", or -1
    int mac;              // position of "MAC/", or -1 (the CSM ends before it)
    char macValue[9];     // the 8 characters after "MAC/"
    // The key transfer (MT 961, MT 962): positions and lengths in the text,
    // a length 0 for a value the text cuts short.
    int cv, cvLength;     // "CV/": 160 when the 161st character is ")" or a blank, else 288
    int be, beLength;     // "BE/": 128 when the 129th character is a blank or ")", else 256
    int bes, besLength;   // "BES/", by the same rule
    char ndType;          // "ND/": the key type ('1' both directions, '3' one)
    char ndType2;         // the second key type character (of the key id)
    char ndDate[7];       // the activation date inside "ND/"
    char edk[7];          // "EDK/": the activation date of the new key
    char ctp[15];         // "CTP/": the counter, right-aligned in 14 with "0"
    char expiry[5];       // "EXP/": 4 characters (refused certificate requests)
};

// The fields of text (length bytes) into fields.
void bke_parse(const char* text, int length, bke_fields_s* fields);

// An address of 4 or 6 characters completed with "**" for what it lacks (the
// country and location, or the location): the 8 characters into out (with a
// terminator); other lengths stand as they are.
void bke_complete_address(const char* address, int length, char out[9]);
