// Instance-aware objects: the named shared memory, semaphores, message queues
// and child processes of the operating-system layer, created so that the
// instance's user group (which the daemon reports, query 16) has access. The
// group is asked for once per process, at the first operation that needs it;
// without a running daemon (or before QRXDOpen) no object can be created for
// the group, while opening existing objects works.
#pragma once

#include "osfacet/kernelobj.h"
#include "osfacet/msgqueue.h"
#include "osfacet/process.h"

class QRXDOSBaseClass {
public:
    virtual ~QRXDOSBaseClass() = default;
    // Asks the daemon for the instance's user group and keeps it for the rest of
    // the process when the answer comes; else the group stays unset.
    static void initZblInstUsrGrp();
};

class QRXDOSNamedSharedMemory : public QRXOSNamedSharedMemory {
public:
    ~QRXDOSNamedSharedMemory() override = default;
    // Creates the segment for the instance's group: its address, or null with
    // the layer's reason (503 exists, 502, 505), or 102 without the group.
    void* create(const char* name, long size);
};

class QRXDOSResourceSema : public QRXOSResourceSema {
public:
    ~QRXDOSResourceSema() override;  // closes its handle first
    // As the layer's create with the instance's group (an existing semaphore is
    // opened); 102 without the group.
    long create(const char* name);
};

class QRXDOSEventSema : public QRXOSEventSema {
public:
    ~QRXDOSEventSema() override;  // closes its handle first
    // As the layer's create with the instance's group; 102 without the group.
    long create(const char* name);
};

class QRXDOSMessageQueue : public QRXOSMessageQueue {
public:
    ~QRXDOSMessageQueue() override = default;
    // The layer's msgget with the instance's group. Without the group the call
    // goes on with none: opening works, creating fails with 602.
    long msgget(const char* name, long flags);
};

class QRXOSProcess : public QRXProcess {
public:
    ~QRXOSProcess() override = default;
    // The layer's start and startAndWait; 8 without the group.
    long start(const char* program, const char* arguments, long flags = 0);
    long startAndWait(const char* program, const char* arguments, long& exitCode, long flags = 0);
};
