// The instance configuration: the records that the file's sections become
// (names and directories, the process definitions, the dependency matrix, the
// aliases of the inter-process objects) and its reader ReadCfgFile.
//
// The file is
//   INSTANCE{ GENERAL( ... ) PROCESS( ... ) ... DEPENDENCY( ... ) IPCELEMENTS( ... ) }
// with values in "[...]"; outside double quotes blanks and control bytes vanish
// and letters are read upper case; ";" starts a comment up to the line end.
// The records live in the reading process only, so they hold pointers.
#pragma once

#include <cstdint>

struct QrxdInstance;   // a signed-on process (the daemon's)
struct QrxdResource;   // a registered object name (the daemon's)

// Results of ReadCfgFile.
enum : int {
    QRXD_CFG_OK = 0,
    QRXD_CFG_CANNOT_OPEN = 947,
    QRXD_CFG_INVALID = 948,
};

// Letters of a definition's list type (FLAGS field 1).
enum : char {
    QRXD_LIST_START = 'S',       // start list, running mode
    QRXD_LIST_STOP = 'T',        // stop list, running mode
    QRXD_LIST_CONF_START = 'C',  // start list, customization mode
    QRXD_LIST_CONF_STOP = 'H',   // stop list, customization mode
    QRXD_LIST_NONE = 'R',        // may sign on, never started by the daemon
};

// Dependency matrix cells other than an instance limit (0 to 250).
enum : unsigned char {
    QRXD_DEP_NEEDS = 253,     // the row needs the column's program running
    QRXD_DEP_EXCLUDES = 254,  // the row may not run while the column's program runs
    QRXD_DEP_NONE = 255,      // no rule; also the index of an unnamed process
};

// One PROCESS entry, followed by the daemon's run-time fields.
struct QrxdProcessDef {
    char szName[13];           // process name; compared exactly, case included
    char szPath[81];           // program path without extension
    char szDesc[81];
    char szInfo[81];           // argument text; empty: no arguments
    char cListType;            // FLAGS field 1 (S, T, C, H, R)
    char cField2;              // FLAGS field 2
    char cWait;                // FLAGS field 3: S sign-on, R ready, other: ticks only
    uint16_t usWaitTicks;      // FLAGS field 4
    uint16_t usField5;         // FLAGS field 5
    char cField6;              // FLAGS field 6
    char cTerminate;           // FLAGS field 7: T signal 15 when a stop runs out of time
    uint16_t usField8;         // FLAGS field 8
    char cKill;                // FLAGS field 9: K signal 9 when a stop runs out of time
    uint16_t usDepIndex;       // row of the dependency matrix; 255 when not named
    uint16_t usTimer;
    uint16_t usProcessStarted;
    uint16_t usProcessReady;
    int32_t fStartedByDaemon;
    uint16_t usInstanceCount;
    int32_t lPid;
    QrxdInstance* pInstances;  // signed-on instances, newest first
    QrxdProcessDef* pNext;     // next definition of the same list, in file order
};

// One IPCELEMENTS entry.
struct QrxdAliasDef {
    char cKind;                  // first letter of the keyword: B, E, M, Q, R, S
    char szAlias[26];
    char szObjectName[81];       // with the IPC directory in front when it was known
    QrxdAliasDef* pNext;         // newest first: a later entry hides an earlier one
    QrxdResource* pResources;    // registrations, empty after reading
};

struct QrxdInstanceConfig {
    char szZibolName[9];
    char szDbInstance[9];
    char szOwner[8];
    char szIpcDir[81];           // name prefix of the instance's objects
    char szLogDir[81];
    char szEnvDir[81];
    char szNlsDir[81];
    char szBinDir[81];
    char szBindFileDir[81];
    char szCmdDir[81];
    char szUexDir[81];
    char szUserGroup[12];
    uint16_t TIME;               // seconds of a daemon timer tick
    uint16_t SHUTTIME;           // ticks a stop waits for sign-offs
    QrxdAliasDef* pAliasList;
    uint16_t usDimension;        // n of DIMENSION
    unsigned char** ppMatrix;    // n rows of n cells
    char** ppszDepNames;         // n names of 13 bytes, row order
    QrxdInstance* pRunningList;  // the daemon's; empty after reading
    QrxdInstance* pGraveList;    // the daemon's; empty after reading
    QrxdProcessDef* pStartList;      // S
    QrxdProcessDef* pNoList;         // R
    QrxdProcessDef* pStopList;       // T
    QrxdProcessDef* pConfStartList;  // C
    QrxdProcessDef* pConfStopList;   // H
    uint16_t LOGLEVEL;
    uint16_t usTraceLevel;       // the daemon's own; LOGLEVEL after reading
    uint16_t usQueueTrace;       // 0 after reading
    uint16_t usRoutTrace;        // 0 after reading
    uint16_t usLogPeriod;        // days; 2 after reading
};

// Reads the configuration file at path into *config (cleared first). 0;
// 947 when the file cannot be opened, or when it may be changed by others than
// root, the installation's owner or the reading user (it names the programs
// the daemon runs); 948 when it is not valid. Each fault is written to the
// daemon log (hLogFile) as a catalogue message with file name and line. After
// a failure *config is empty; after success it holds allocations that
// FreeCfgData releases.
int ReadCfgFile(const char* path, QrxdInstanceConfig* config);

// ReadCfgFile, and also refuses a file that reads well but that a daemon
// cannot run: no GENERAL section, no IPCD, a TIME that is not a number from 1
// to 9999 (a numeric value too long is reported too), a USERGROUP that does
// not exist, a process name twice in one list. Each refusal is one message
// with the file name (and line) in the daemon log; the result is then 948.
// The programs that start or check an instance use this one.
int CheckCfgFile(const char* path, QrxdInstanceConfig* config);

// Releases the lists and the matrix that ReadCfgFile allocated and clears the
// record (instances and registrations are the daemon's to free first).
void FreeCfgData(QrxdInstanceConfig* config);
