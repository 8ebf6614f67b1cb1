// The pipetable and the supervisor of queue management. The pipetable is the
// instance-wide table of attached requesters (999 _pipe_tab_elt entries in the
// named segment "Q_Shrseg_Tab", guarded by the lock semaphore
// "Q_Sem_Shared_Tab", requested with 45000 ms per operation): one entry per
// requester name with its pipe and the process ids of the attaching program
// and of its request processor. The supervisor runs inside the queue
// management server: it reads attach, detach and terminate commands
// (QMGTSUPCMD) from its command queue "Q_Name", starts one request processor
// per attach, ends it (or marks its entry paused) at detach, and stops the
// server at terminate.
//
// Traces are program trace entries under "QMGT_" at level 1 with rc 12 and the
// code as reason unless said otherwise; no function writes a QMGTCA except
// where said.
#pragma once

#include <cstdint>

#include "qmanager/qmgtbuf.h"
#include "qmanager/qobjects.h"

// Characters of a workstation name and of a domain id.
enum : int { QMGT_WORKSTATION_CHARS = 8, QMGT_DOMAIN_CHARS = 8 };

// Process-local ids of the objects that a pipetable entry names (its pipe and
// pipe semaphore): the entry holds 32 bits, so it holds an id, meaningful only
// in the process that registered the object. q_handle_id registers an object
// and gives its id (never 0; 0 for a null object or when no id is left);
// q_handle_of gives the object of an id (null for 0 or an unknown id);
// q_forget_handle drops the id (the object itself is not touched).
uint32_t q_handle_id(void* object);
void* q_handle_of(uint32_t id);
void q_forget_handle(uint32_t id);

// Opens "Q_Sem_Shared_Tab" (once per process), requests it with 45000 ms and maps the pipetable:
// *table its first entry, *lock the handle to give to q_unlock_pipetable. 0 or
// 12 ("pipetable lock sem not opened", "pipetable lock sem not requested",
// "pipetable shr mem error"). When the lock was not obtained, *lock is null and
// nothing is held; when only the map failed, *lock holds the lock.
int q_lock_and_get_pipetable(_pipe_tab_elt** table, void** lock);
// Releases (and closes) the lock (a null handle: nothing to do); *lock becomes
// null. 0 or 12 ("pipetable lock sem not cleared", "pipetable lock sem not
// closed").
int q_unlock_pipetable(void** lock);
// The lock's handle is opened at the first use and kept for the process (its
// unlock leaves it open); q_forget_pipetable_lock closes the kept one (the
// supervisor's start, which makes the lock anew).
void q_forget_pipetable_lock();

// True when the process is known to have ended: its alive mark is gone. A pid
// of 0 or below, or a process that cannot be asked, is not known to have ended.
bool q_process_gone(int32_t pid);

// Takes an entry for the requester of ca. *index is set to 999 and *paused to
// 0 first; *size comes in holding the buffer size (32790). An entry of that
// name that is paused becomes attached again: *paused 1, its index, size and
// appendix come back (*pipe_sem stays null: the caller makes the pipe and its
// semaphore again, and the entry's ids are zeroed until it does). An entry of that name that is attached fails with 12, reason
// 161 set in ca, unless the process that attached it has ended and no request
// processor of it lives: such an entry is freed and taken as a free one. Otherwise the first free entry whose pipe can be made is
// taken: appendix (index + 1 as three digits), pipeName and semName (the
// resolved names of "Q_Pipe_Memory" and "Q_Sem_Pipe" with it, QMGT_OBJ_NAME_SIZE
// bytes each), the pipe semaphore created and held by the caller (*pipe_sem),
// the pipe created (*pipe, a new object the caller destroys); the entry gets
// state 1, the name, the caller's process id, the size and the ids of both. A
// free entry whose pipe already exists is skipped after its semaphore is
// released and closed and the daemon was asked to remove both names. Results:
// 0; 8 when names or the pipe semaphore cannot be made; 12 with reason 146 in
// ca when no entry could be taken, or when the table cannot be reached.
int q_add_pipetable_entry(QMGTCA* ca, long* index, int* paused, long* size, void** pipe_sem, char* appendix,
                          char* pipeName, char* semName, QRXDOSMessageQueue** pipe);

// Copies the first entry (index order) whose requester equals requester, the
// terminating zero included, into entry and its index into *index: 0. No such
// entry: 8 (traced with reason 164 "no pipe for the given requester %s"); an
// unreachable table: 12 ("unable to access pipetable"). Read under the lock.
int q_search_pipe(const char* requester, long* index, _pipe_tab_elt* entry);

// Under the lock, zeroes the first entry from index (a negative index counts
// as 0) to 998 that carries requester, traced at level 4 "deleting pipetable
// entry %ld for %s (%ld), size: %ld": its index. None, an index above 998 or a
// failed lock: -1, traced with reason 162 "pipetable entry for %s not found".
long q_delete_pipetable_entry(const char* requester, long index);

// Under the lock, sets entry index paused (state 999) and zeroes its pipe and
// pipe semaphore ids: 0; 12 for an index outside 0 to 998 or a failed lock.
int q_pause_pipetable_entry(long index);

// Under the lock, zeroes the whole table: 0 or 12.
int q_delete_pipetable();

// One row of the list of q_empty_table (20 bytes).
#pragma pack(push, 1)
struct _table_req {
    char requester[12];     // zero-terminated
    int32_t processor_pid;
    uint16_t state;
    uint16_t index;         // pipetable index
};
#pragma pack(pop)
static_assert(sizeof(_table_req) == 20);
enum : int { QMGT_TABLE_REQ_ROWS = 9 };

// Copies, in index order, the entries in state 1 or 999 into rows (the caller
// provides QMGT_TABLE_REQ_ROWS of them), at most nine: their number, or -1
// ("unable to access pipetable"). Read under the lock.
int q_empty_table(_table_req* rows);
// The same for up to capacity rows, so that a caller can list every entry of
// the table (999 rows).
int q_list_table(_table_req* rows, int capacity);

// The workstation and the domain id of the instance from the system data
// record (control table 2), whose first field names the workstation: the
// workstation is that name cut to 8 characters; the domain id is the name cut
// or padded with the letter X to 8 characters (AB gives ABXXXXXX). Both 9
// bytes, zero-terminated. 0, traced at level 2 "Domain: %s, Workstation: %s";
// 12 when the record cannot be read ("could not access SYSDATA" with the
// control table's code).
int q_work_domain_id(char* workstation, char* domain);

// Starts one request processor: program (looked up in $QRX_PATH/bin, ".exe"
// dropped) as a child process of the instance with the six arguments pipe
// name, workstation, domain id, size, requester and "DEBUG", each arriving as
// exactly one argument whatever it holds (blanks and quotes included). The
// child's process id, or -1 ("could not start request processor for requester
// %s", with the process object's last error as reason).
long q_spawn(const char* program, const char* pipeName, const char* workstation, const char* domain,
             const char* size, const char* requester);

// Prepares the supervisor, once per server: forgets the kept record of the
// pipetable segment, determines domain id and workstation, checks the message
// database (q_check_db; -1035 "database in use" lets the start go on) and
// creates the pipetable segment "Q_Shrseg_Tab" (31968 bytes, zeroed). 0 or 12
// ("error checking message db", "cannot allocate pipetable shr mem" also when
// the segment exists). ca is not used.
int q_starter(QMGTCA* ca);

// The supervisor loop: opens (or creates) "Q_Name", reports ready to the
// daemon and handles one command at a time until terminate:
//   attach (1): starts "qrequest" with q_spawn, stores its pid in entry index,
//     then releases sem_name, which wakes the attaching client;
//   detach (2): with QMGT_PAUSE marks entry index paused; without it has the
//     daemon kill the request processor of the requester's entry (found by
//     name from index on) and zeroes the entry; then releases sem_name;
//   terminate (16): closes "Q_Name", zeroes the pipetable, releases the run
//     semaphore "Q_Sem_Name_Run" (the server counts as stopped) and sem_name.
// A command whose index lies outside the table is traced and ignored. 0 after
// a terminate; 12 after a failure that must stop the server (a processor that
// cannot be started or killed, a detach without entry, a failed read of the
// queue or of the pipetable). ca is not used.
int q_supervisor(QMGTCA* ca);
