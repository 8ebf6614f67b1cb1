// The print of relationships: the run inside the progress dialog 102
// (FnPrintDlg), the text of one relationship and its correspondents' names,
// and the order of the printout. The print options dialog 104 opens it.
#pragma once

#include <cstdint>
#include <string>

#include "bkemaint/bkedefs.h"
#include "bkemaint/bkequery.h"
#include "guikit/guikit.h"
#include "keyrec/auth_sxxx.h"

// The correspondent data of one relationship of the print list (heap, hung
// on its node): the correspondent's and its KMA's name, address and city,
// each null when unknown.
struct corr_info_s {
    char* fin_inst;
    char* address;
    char* city;
    char* kma_fin_inst;
    char* kma_address;
    char* kma_city;
};

// Results of FnPrintRecord.
enum : int32_t { BKE_PRINT_DONE = 0, BKE_PRINT_SKIPPED = 4, BKE_PRINT_FAILED = 12 };

// The user's logical terminal for the print run (empty: every destination).
void FnSetPrintLt(const char* lt);
// Set by "Stop" of the print dialog; cleared when a run starts.
extern bool BkePrintStopRequested;

// Dialog 102 printing the print options' list (its data the print options).
long FnPrintDlg(GkWin dlg, GkEvent* ev);
// The run: one 4711 event "OWN/COR" per printed relationship, "" at the end.
void FnPrintBKs(print_opts_s* options, GkWin dlg);
int32_t FnPrintRecord(bke_rel_s* node, print_opts_s* options);
// The text of one relationship as the options ask for it. Built whole,
// whatever its length.
std::string FnFormatPrintRecord(const auth_sxxx& record, const print_opts_s& options, const corr_info_s* corr);
// Appends text in pieces of width characters, each after indent and followed
// by CR LF.
void FnAppendWrapped(const char* text, std::string& out, const char* indent, size_t width);
// Hangs the correspondent data on each node: 0, or 8 when memory ran out.
int32_t FnGetCorrInfo(bke_rel_s* list);
void FnFreeCorrInfo(bke_rel_s* list);
// Orders the list by the options' sort key and order.
void FnSortPrintList(print_opts_s* options);
int FnCmpCity(const bke_rel_s* a, const bke_rel_s* b);
int FnCmpAddress(const bke_rel_s* a, const bke_rel_s* b);
int FnCmpName(const bke_rel_s* a, const bke_rel_s* b);
int FnCmpCityDesc(const bke_rel_s* a, const bke_rel_s* b);
int FnCmpAddressDesc(const bke_rel_s* a, const bke_rel_s* b);
int FnCmpNameDesc(const bke_rel_s* a, const bke_rel_s* b);
