// Test child: writes one entry into the layer's trace and one into the queue
// trace (when the trace is on) and prints "PID=<pid> DEBUG=<0|1>".
#include <cstdio>

#include "osfacet/osbase.h"

int main() {
    QRX_OS_TRACE(QRX_TRC_ERROR, "hello %d", 42);
    QRX_OS_QTRACE(QRX_TRC_INFO, "queue %s", "entry");
    std::printf("PID=%lu DEBUG=%d\n", QRXOSBaseClass::getPID(), QRXOSBaseClass::isDebug());
    return 0;
}
