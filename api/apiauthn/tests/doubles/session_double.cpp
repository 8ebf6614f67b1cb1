// The session queries of the API, answered from sessionDouble.
#include "session_double.h"

SessionDouble sessionDouble;

extern "C" unsigned short qrx_APICheckZibolUp(int32_t* up) {
    *up = sessionDouble.up;
    return 0;
}
extern "C" unsigned short qrx_APICheckAttach(int32_t* attached) {
    *attached = sessionDouble.attached;
    return 0;
}
extern "C" unsigned short qrx_APITracelevel(int32_t* trace) {
    *trace = sessionDouble.trace;
    return 0;
}
