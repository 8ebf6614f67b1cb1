// The detail trace of the outbound layers: into the conversation's trace
// file, except at trace level 9 (timing lines only).
#pragma once

#include <cstdarg>
#include <cstdio>

#include "hlnkcomn/layer.h"

namespace hlnkprot {

inline void layerTrace(const SP_PARM_AREA* sp, const char* format, va_list args) {
    if (sp == nullptr || sp->traceFile == nullptr || sp->traceLevel == 9) return;
    std::vfprintf(sp->traceFile, format, args);
    std::fflush(sp->traceFile);
}

}  // namespace hlnkprot
