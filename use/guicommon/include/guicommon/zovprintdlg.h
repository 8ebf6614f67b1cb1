// The two buttons of a ZOV program's "Print Options" dialog: the printout on
// the default printer through a new work file of the home directory, or into
// a file the operator chooses. The program gives the writer of its layout and
// the numbers of its messages.
#pragma once

#include <string>

#include "guicommon/printopts.h"
#include "guicommon/zovprint.h"
#include "guikit/guikit.h"

struct ZovPrintTexts {
    int printed;     // note: the printout is done
    int failed;      // error: writing or printing failed
    int fileExists;  // question, with the path: replace the chosen file?
    int cannotOpen;  // error, with the path: the chosen file cannot be opened
};

// Writes the layout into the file of options (closing it) and answers 1 when
// it was written whole.
using ZovPrintWriter = int (*)(ZovPrintOptions* options);

// "Print": a new work file of home (mode 0600), written, then printed and
// removed; 4023 (with home) when no work file can be made. The dialog ends
// after a good print and stays otherwise.
void zov_print_to_printer(GkWin dialog, ZovPrintOptions* options, const std::string& home, ZovPrintWriter write,
                          const ZovPrintTexts& texts);
// "File": the file chosen in the file dialog (4000 when the dialog fails),
// replaced only after its question, created with mode 0600.
void zov_print_to_file(GkWin dialog, ZovPrintOptions* options, const std::string& home, ZovPrintWriter write,
                       const ZovPrintTexts& texts);
