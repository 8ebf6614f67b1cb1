// The paper record of one person's STK part: dialog 110 "STK - Print".
#pragma once

#include <cstdint>
#include <cstdio>

#include "guikit/guikit.h"
#include "stkadmin.h"

// The parameter of print dialog 110.
struct stk_print_s {
    stk_reader_s reader;
    char component[33];
    char check[5];
    char name[9];
    char number[7];
    char location[41];
    int32_t person;  // 1 the first person, 0 the second
    char kcv[9];     // the generated KCV (second person), else empty
};

// Writes the record into the open file, closes it and returns 1.
int FnPrintStkDetails(const stk_print_s* record, std::FILE* file);
// Writes the text unchanged: error box 4022 when the write fails.
void FnPrintText(const char* text, std::FILE* file);
long FnStkPrintDlg(GkWin dlg, GkEvent* ev);
// After a person's part in dialog 109: question 3212, and on "Yes" dialog 110
// for the part (kcv null for the first person). The record is wiped after.
void stkOfferPrint(GkWin dlg109, const char* component, const char* check, const char* kcv);
