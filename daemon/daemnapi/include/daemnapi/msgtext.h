// Message texts of the daemon and its tools: the formatter GL over the main
// message catalogue, and the plain screen print.
#pragma once

// The main catalogue's handle, opened by GL on first use.
extern char* MessageCatalog;

// Size of GL's buffer; a longer text is cut.
constexpr int QRXD_GL_BUFFER_SIZE = 800;

// Number 0: the next argument is a printf format, filled with the rest.
// Any other number (taken as 16 bits): the main catalogue's text of that
// number filled with the inserts, whose types must be the catalogue's. Returns
// a buffer of the calling thread, overwritten by its next call.
char* GL(unsigned int number, ...);

// Prints the text and a newline on standard output and flushes it.
void PrtToScreen(const char* text);
