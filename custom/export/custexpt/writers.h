// The component writers of custexpt: each writes its tables into the file
// between the banner and the trailer and ends with its component end comment;
// 0, or 1 after printing its own message.
#pragma once

#include "custcomn/custcomn.h"
#include "exportfile.h"

// A catalogue message to standard error in the frame given ("\n   %s\n" as a rule).
void ExportMessage(int number, const char* frame, ...);

using ExportFunction = int (*)(ExportFile& out);

// The writer of a component bit; null while this installation has none for it.
ExportFunction WriterOf(CustComponentMask bit);

int ExportRouting(ExportFile& out);
int ExportSwiftUse(ExportFile& out);
int ExportZibolLink(ExportFile& out);
int ExportAutomPrint(ExportFile& out);
int ExportAlarms(ExportFile& out);
int ExportUserRights(ExportFile& out);
