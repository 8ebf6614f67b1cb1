// The host link definitions of the customization database "QRXCNTRL": the
// local node, the partner nodes (read into and written from ACT_ISC_ENTRY
// records) and the ASPs (ACT_ASP_ENTRY records). The caller is connected to
// the database and commits or rolls back; every function returns the SQL code
// (0 done, 100 no row, negative for errors) unless said otherwise.
#pragma once

#include <cstdint>

#include "hlnkcomn/act.h"

struct s_localdef {
    char nodeName[9];
    char traceDirectory[65];
    char msgAccessList[129];
    char cmdAccessList[129];
    unsigned char tpiTraceLevel;
    int32_t sleepInterval;
    unsigned char tciTraceLevel;
    int32_t retryInterval;
};

// Connection helpers (also used by the ACT functions): connect to and reset
// the connection to the named database, commit and roll back. Failures are
// traced under the module "OZWCUSQC".
int32_t start_using_db(const char* database);
int32_t stop_using_db(const char* database);
int32_t commit_db();
int32_t rollback_db();

int32_t GetLocalDef(s_localdef* def);
// Writes node name, trace directory (cut to 64) and both trace levels; an
// insert also sets the record's intervals to 60 and 300 seconds.
int32_t PutLocalDef(s_localdef* def);
int32_t DeleteLocalDef(s_localdef* def);
// Trace directory, access lists, trace levels and intervals of the node.
int32_t SaveInboundTrace(s_localdef* def);

int32_t CountNodeDefs(int32_t* count);
// All node definitions into consecutive entries of the buffer (sized with
// CountNodeDefs), slot 1 passwords in clear form: 0; 4 when a slot 1 state was
// neither 0 nor 1 (that password is empty); 8 with the SQL code in *sqlcode.
int32_t GetListofNodes(void* buffer, int32_t* sqlcode);
// One node definition into the entry: the SQL code, or 4 as above.
int32_t GetNodeDef(ACT_ISC_ENTRY* isc, const char* node);
// Insert or update of the node named in the entry; afterwards the entry's
// slot 1 state and method are what was stored and its password "XXXXXXXX".
int32_t AddNodeDef(ACT_ISC_ENTRY* isc);
int32_t UpdateNodeDef(ACT_ISC_ENTRY* isc);
// Slot 1 user, password (clear, empty: none), state and method.
int32_t UpdateNodeDefForCsi(ACT_ISC_ENTRY* isc);
// The ISC flags of the entry (hlnctl cfc), saved when the ACT is freed.
int32_t SaveNodeStatus(const ACT_ISC_ENTRY* isc);
int32_t DeleteNodeDef(ACT_ISC_ENTRY* isc);

int32_t CountASPDefs(int32_t* count);
// All ASP definitions into consecutive entries, with their status and access
// lists.
int32_t GetListofASPs(void* buffer);
int32_t GetASPDef(ACT_ASP_ENTRY* asp);
int32_t AddASPDef(ACT_ASP_ENTRY* asp);
int32_t UpdateASPDef(ACT_ASP_ENTRY* asp);
// The status part of the entry, saved when the ACT is freed.
int32_t SaveASPStatus(ACT_ASP_ENTRY* asp);
int32_t DeleteASPDef(ACT_ASP_ENTRY* asp);

// 2048 + 512 x (ASP definitions + node definitions); -1 with the SQL code in
// *sqlcode when a count fails.
int32_t CalculateSizeofACT(int32_t* sqlcode);

// Whether a user exit module name of an ASP definition may be loaded: exits
// load only from the instance's user-exit directory, so a name holding "/",
// "\" or ".." is refused.
bool ozwExitNameAllowed(const char* name);
