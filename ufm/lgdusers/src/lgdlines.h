// The display lines of the logged-on users program: a user-list record of the
// UFM process turned into what the list shows (full name of the account,
// display address, kind of workstation), and the steps of the refresh
// interval. Apart from the window so that they can be tested alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ufmclnt/ufmproto.h"

#pragma pack(push, 1)
// One display line (112 bytes).
struct LGDDisplayLine {
    char user[9];       // user id, zero-terminated
    char name[65];      // full name of the account (at most 64 characters), or " "
    char address[34];   // display address: 33 characters padded with blanks, and a zero
    int32_t kind;       // 1 client, 4 local, 5 terminal server, 0 any other kind
};
#pragma pack(pop)
static_assert(sizeof(LGDDisplayLine) == 112);
static_assert(offsetof(LGDDisplayLine, name) == 9);
static_assert(offsetof(LGDDisplayLine, address) == 74);
static_assert(offsetof(LGDDisplayLine, kind) == 108);

// Width of a display address.
constexpr size_t LGD_ADDRESS_WIDTH = 33;

// The display address of a session's host address by its logon kind (33
// characters): a client's dotted IPv4 address becomes its host name up to the
// first "." (an invalid address, or one without a name, "unknown"); local and
// terminal-server addresses stay; any other kind gives " ? " and *kind 0. Only
// the part before a first ":" is kept. *kind receives the line's kind.
std::string LgdDisplayAddress(int32_t logonKind, const char* hostaddr, int32_t* kind);

// The display line of one user-list record.
void BuildDisplayLine(const UFMUserListEntry& entry, LGDDisplayLine* line);

// The kind text of a line: "Client", "Local", "Terminal Srv." or " ".
const char* LgdKindText(int32_t kind);

// The list line: " %-10.10s  %-25.25s  %-15.15s %-15.15s" of the user id
// ("*" before it for the program's own user), name, address and kind text.
std::string LgdListLine(const LGDDisplayLine& line, bool own);

// One line up / down of the refresh interval's scroll bar: up adds 1 below
// 60, from 60 on goes to the next multiple of 10, past 990 to 0; down
// subtracts 1 up to 60, above 60 goes to the multiple of 10 below, under 0 to
// 990.
long IncrementInterval(long value);
long DecrementInterval(long value);
