// The session keys of an LT: their pregeneration on the LT's card reader, the
// ranges stored, and their preload texts (dialog 107).
#pragma once

#include "guikit/guikit.h"
#include "usetabls/lts.h"

// The queue work buffer of the preload: the queue request buffer and room to spare.
constexpr size_t SLS_QUEUE_BUFFER_SIZE = 33790;

// The record of dialog 107: its parent (the main window) first.
struct SlsPregenData {
    GkWin parent;
    char ltName[10];
    int lsnFrom, lsnTo, ssnFrom, ssnTo;  // the stored ranges (0 and 0: none)
    char error[320];
    lt_tab1_s lt;    // the LT row
    lt_tab2_s tmpl;  // LT name, whitelist flag, kernel version and ICC set of the dialog
};

// The lowest and highest stored login (G) / select (F) key of the row's LT,
// whitelist flag, kernel version and ICC set into sk_seq_from and sk_seq_to.
int FnGetLSNRange(lt_tab2_s* row);
int FnGetSSNRange(lt_tab2_s* row);
// The whitelist flag, kernel version and ICC set of the stored login keys of
// the row's LT, whatever their series, into the row: 0, 1 and 1 when none is
// stored (a kernel version or ICC set of 0 shows as 1). False after message
// 4003, the row as it was.
bool FnStoredSeries(lt_tab2_s* row);
// kind 5 generating, 6 distributing; state 0 shows the text, 1 the buttons.
void FnShowProgress(GkWin dlg, int kind, int state);
// 0 done; 12 failed (the text in d->error); 500 when no login key was to be
// made and the reader could not be closed.
int FnGenSessionKeys(GkWin dlg, SlsPregenData* d);
// 0 done; 12 failed with the text in d->error.
int FnSendSessKeyPreload(GkWin dlg, SlsPregenData* d);
int FnQmgtAttach();
int FnQmgtDetach();
int FnQmgtRoute(const lt_tab2_s* row);
