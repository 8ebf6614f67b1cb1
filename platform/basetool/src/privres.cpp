// QRXPrivateResource on a std::recursive_mutex: the in-process lock of the
// function trace and other per-process shared state.
#include "basetool/privres.h"

void QRXPrivateResource::lock() { mutex_.lock(); }

void QRXPrivateResource::unlock() { mutex_.unlock(); }
