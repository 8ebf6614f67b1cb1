// The daemon API calls of the test probe.
#pragma once

#include "daemnapi/daemnapi.h"

inline long probeDaemonOpen() { return QRXDOpen(); }
inline long probeDaemonSignon(const char* name) { return QRXDSignon(name); }
