// The template server's own parts: its objects, the requests it serves, the
// writer side of the reader protocol and its statements on the template table.
#pragma once

#include <cstdint>
#include <string>

#include "dmnobjts/dmnobjts.h"
#include "tmplsrvr/tptarea.h"
#include "tmplsrvr/tptshare.h"

inline constexpr const char* TPT_MODULE = "tmplsrvr";
inline constexpr const char* TPT_COMPONENT = "ZUSYS";

// Results of the request handlers; 0 done, anything else ends the server.
enum : long {
    TPT_RC_SEM_CLEAR_FAILED = 7,
    TPT_RC_SQL_FAILED = 13,
    TPT_RC_NO_MEMORY = 17,
};

// The server's objects, made at start-up.
struct TptServer {
    TptObjects objects;
    QRXDOSMessageQueue queue;
    bool dbConnected = false;
};
extern TptServer tptServer;

TptSharedArea* TptArea();

long GetList(const char* user);
long GetTmplt(const char* user, const char* templateId);
long InvTmplt(const char* user, const char* templateId);
long InvList(const char* user, const char* templateId);

// One row of the template table as the server copies it.
struct TptRow {
    TptEntry entry{};  // the columns of the list (identifier without trailing blanks)
    std::string data;  // up to its first zero byte
    std::string text;  // a null second text is empty
};

// Statements on the template table of the control database (the process's
// connection to QRXCNTRL); the SQL code of each.
int32_t TptDbConnect();
int32_t TptDbDisconnect();
int32_t TptDbCount(int32_t* count);
int32_t TptDbOpenList();
int32_t TptDbFetchList(TptEntry* entry);  // 0 with a row, 100 at the end
int32_t TptDbCloseList();
int32_t TptDbSelect(const char* templateId, TptRow* row);  // 0, 100 not found
int32_t TptDbCommit();
int32_t TptDbRollback();
