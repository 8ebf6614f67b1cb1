// The HTML Help stand-in: the compiled help file "<name>.chm" of a program is
// the directory "<name>/" beside it, holding HTML pages, "index.html" (table
// of contents and index), "search.html" and "context.map" (one line per help
// context: topic number, blank, page). Programs load it by name ("hhctrl")
// and call its one entry, HtmlHelpA.
#pragma once

#include <cstdint>

// Commands of HtmlHelpA.
enum : unsigned int {
    HTMLHELP_DISPLAY_TOPIC = 0,   // data: const char* page, optionally "#anchor" (null: index.html)
    HTMLHELP_DISPLAY_TOC = 1,
    HTMLHELP_DISPLAY_INDEX = 2,
    HTMLHELP_DISPLAY_SEARCH = 3,  // data: the query (ignored)
    HTMLHELP_HELP_CONTEXT = 15,   // data: the topic number
};

// Shows the page that command names in the process's help window (made at
// the first call, within the running Qt application). The help window's
// number (non-zero), or 0 when the directory, the page or the context does not
// exist or there is no application to show it in.
extern "C" long HtmlHelpA(long caller, const char* file, unsigned int command, uintptr_t data);
using HtmlHelpFunction = long (*)(long caller, const char* file, unsigned int command, uintptr_t data);
