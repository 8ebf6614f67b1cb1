// What the inbound transport programs (TCP/IP and APPC) share: the trace file
// generations of a partner and the explanation lines of an error report.
#pragma once

#include <cstdio>
#include <string>

#include "hlnkcomn/act.h"
#include "hlnkcomn/probe.h"

// Opens the next trace generation <directory>/<base>.<nnn> of the ACT's trace
// directory (the first free one of wrap, the one after it deleted) and writes
// "<program> Trace file is <path>" into it. Null without a trace level or
// directory, and when the file cannot be opened (*failure: the path and errno).
FILE* ozwOpenTraceGeneration(const ACT_HEADER* act, const std::string& base, unsigned char level,
                             unsigned char wrap, const char* program, std::string* failure);

// Appends to the report (in a room of 1024 bytes) the explanation of its
// diagnostic code for a partner that named its system type: a heading line
// with the local node, then the explanation's lines; a report that already
// carries explanations stays as it is.
void ozwExplainReport(ERR_REPORT* report, const char* partnerSystem, const ACT_HEADER* act);
