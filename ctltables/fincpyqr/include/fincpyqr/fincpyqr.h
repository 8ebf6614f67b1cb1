// The current FIN Copy service definitions of the control database QRXCNTRL as a
// list of CSID nodes, each with its message types and their field tags. A
// service's current definition is its definition with the latest activation
// that is not in the future; the node's activation text is the service's next
// activation (the earliest one in the future), empty when none is planned.
// The functions run on the caller's current connection and in its unit of work
// and never commit.
#pragma once

#include <cstdint>

// Results besides the SQL codes.
constexpr int32_t FINCPY_NO_MEMORY = 10000;

struct CSIDFIELD {
    char fieldTag[4];
    CSIDFIELD* next;
};

struct CSIDMSGTYPE {
    char msgType[4];
    char text1[4];
    char text2[4];
    char text3[4];
    int32_t zero;
    CSIDMSGTYPE* next;
    CSIDFIELD* firstField;
};

struct CSID {
    char serviceId[4];
    char activation[27];  // the next activation, 26 characters, or empty
    char flag1;
    char text8[9];
    int16_t number1;
    char flag2;
    char code2[3];
    char code3[4];
    CSIDMSGTYPE* firstMsgType;
    int16_t number2;
    CSID* next;
};

extern "C" {

// Appends a node for every service that has a current definition to the list at
// *head (null for a new list). 0; the code of a failed read of the service ids
// or of a failed open of a definition cursor (the nodes built so far stay with
// the caller); else the outcome of the last service that got a node: an SQL
// error of its message types, fields or next activation, or FINCPY_NO_MEMORY.
int32_t QRXQueryAllFinCopyDef(CSID** head);

// Appends the node of one service: its current definition; or, when it has only
// definitions in the future, a node with the service id and the next activation
// alone. 0; 100 when the service has no definition at all; an SQL error code or
// FINCPY_NO_MEMORY.
int32_t QRXQueryOneFinCopyDef(const char* serviceId, CSID** head);

// Frees the list from first on with all its message-type and field nodes (null:
// nothing).
void QRXFreeFinCopyDef(CSID* first);

}  // extern "C"
