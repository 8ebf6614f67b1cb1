// Inside the control table library: the per-process state (alias, mapping, table
// of contents), the attach paths, the table views the access functions work on,
// and the failure trace.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <utility>

#include "ctltabls/btimage.h"
#include "ctltabls/btrecords.h"

class QRXOSNamedSharedMemory;

// Per-process state; the functions are not reentrant, as callers know.
struct BTState {
    char alias[51] = BT_DEFAULT_ALIAS;
    bool aliasChosen = false;  // set by BTSetTableAiasName, makes a load attach anew
    QRXOSNamedSharedMemory* shm = nullptr;
    std::string objectName;
    unsigned char* segment = nullptr;  // segment offset 0
    unsigned char* toc = nullptr;      // segment offset 20, null while not attached
    BTDirectory* directory = nullptr;  // cached, forgotten with the segment
    bool traceOn = true;
};
BTState& btState();

// Modules under which the functions trace.
#define BT_MODULE_ACCESS "QRXBTAPP"
#define BT_MODULE_SQL "qrxbtsql"

// Maximum length of an alias.
constexpr size_t BT_ALIAS_MAX = 50;

void btClear(RCODES* rc);
void btSet(RCODES* rc, int code, int d1 = 0, int d2 = 0, int d3 = 0, int d4 = 0, int d5 = 0);

// Resolves the object name of the segment's alias (flags as the daemon's name
// query takes them: 3 resolve and register, 0 resolve only). 0, or the failing
// result with the reason in *reason.
long btResolveName(const char* alias, int flags, std::string* name, long* reason);

// The alias whose segment is private to each process, and the appendix that the
// daemon adds to an alias's object name (the process id for that alias, else none).
#define BT_PRIVATE_ALIAS "BASETABLE_SECOND"
std::string btAppendix(const char* alias);

// Creates (create true, opening an existing one) or opens the segment of alias
// and makes it the process's segment. 0, or 12 with the detail in rc.
uint16_t btOpenSegment(const char* alias, bool create, RCODES* rc);

// Unmaps the process's segment (if any) and forgets every cached address.
void btForgetSegment();

// Attach on first use for readers: opens the segment and refuses it (12, "SHM not
// valid") while it carries no load stamp; the process stays attached then.
uint16_t GrabControlShrSeg(RCODES* rc);

// Create-or-open for the loads; keeps an attached segment unless an alias was chosen.
uint16_t AttachControlShrSeg(RCODES* rc);

// The directory of the attached segment (attaching first when needed).
uint16_t btDirectory(BTDirectory** dir, RCODES* rc);

// Where a table's records lie and how many there are.
struct BTTableView {
    uint16_t table = 0;
    unsigned char* first = nullptr;  // record 1
    BTU16* count = nullptr;          // the word that holds the record count
    uint32_t length = 0;             // record length
    uint32_t room = 0;               // bytes the table may fill
    uint32_t fit = 0;                // whole records between the table start and the segment end
};

// The view of table 1..5 (directory slots) or 7..12 (count in the purpose's
// PRODUCTS record, record length 730). Failures pass on BTGetTablePtr's or the
// purpose lookup's detail; *step names the failing step for the trace.
uint16_t btTableView(uint16_t table, BTTableView* view, RCODES* rc, const char** step);

// Record r (from 1) of a view, or null when it does not lie within the segment.
unsigned char* btRecord(const BTTableView& view, uint32_t r);

// Records a whole-text key may be compared with: min(count, records within the segment).
uint32_t btWalkCount(const BTTableView& view);

// Offset and width of the key field of a key kind 1..7, false for other kinds.
bool btKeyField(uint16_t kind, uint32_t* offset, uint32_t* width);

// Whole-text match of a key with the text in a key field: equal length and bytes.
bool btKeyMatches(const unsigned char* field, uint32_t width, const char* key);

// Offset of the table of contents entry at position (0..12).
int32_t btTocOffset(int position);

// A record of the purpose table of purpose, by number (kind 0) or by the 35 bytes
// of its group name (kind 7), copied to out with its position (from 1). The
// PRODUCTS lookup and the table address pass their failures on, named in *step.
uint16_t btPurposeFind(const char* purpose, uint16_t kind, const void* key, BTPurposeRec* out,
                       uint32_t* position, RCODES* rc, const char** step);

// Text order of two NUL-terminated texts of at most width bytes (unsigned bytes).
int btTextCompare(const unsigned char* a, const unsigned char* b, uint32_t width);

// Table id of a purpose name (7..12), or 0 for another name.
uint16_t btPurposeTable(const char* purpose);
// Purpose name of table 7..12, or null.
const char* btPurposeName(uint16_t table);

// One failure record: "Debug Data: fkt=<step>, rc=<code> 1=.. 5=.." with the
// function's result and the RCODES words. Nothing while the trace switch is off.
void btTraceFailure(int level, const char* module, const char* function, uint16_t result, const RCODES* rc,
                    const char* file, int line, const char* step);
// One record with a free text.
void btTraceText(int level, const char* module, const char* function, uint16_t result, int code,
                 const char* file, int line, const char* format, ...) __attribute__((format(printf, 8, 9)));

// Trace levels: errors, warnings (614, 619, 624, 616 of the group check), debug.
enum : int { BT_TRC_ERROR = 1, BT_TRC_WARNING = 2, BT_TRC_DEBUG = 4 };

#define BT_FAIL(level, function, result, rc, step) \
    btTraceFailure((level), BT_MODULE_ACCESS, (function), (result), (rc), __FILE__, __LINE__, (step))

// The live segment as the load and save it shares with the installation fill
// see it (btimage.h), and the library's rules for them.
btimage::Layout btSegmentLayout();
extern const btimage::Rules btLibraryRules;

// Image files under a path prefix of up to PATH_MAX bytes, PRODUCTS records
// through the access functions, failures traced under module (the save traces
// at the error level whatever the step).
class BTSegmentHost : public btimage::Host {
public:
    BTSegmentHost(const char* module, std::string base, bool errorsOnly = false)
        : module_(module), base_(std::move(base)), errorsOnly_(errorsOnly) {}
    int open(const std::string& name) override;
    uint16_t product(const char* purpose, BTProductRec* out, RCODES* rc) override;
    void trace(int level, const char* function, uint16_t result, const RCODES& rc, const char* step) override;

private:
    const char* module_;
    std::string base_;
    bool errorsOnly_;
};
