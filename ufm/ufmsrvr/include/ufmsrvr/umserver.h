// The server functions of user and function management that the UFM process
// calls for the requests of its pipe: one per function index. Each builds its
// answer (allocated here, zero-filled; the caller frees it with std::free) and
// returns 0, or -202 when the answer cannot be allocated (then *answer is
// null). The outcome travels in the answer's lRc.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "ufmclnt/ufmproto.h"

// Bytes of the data area of the answers of umVerify and umNotify.
constexpr std::size_t UFM_VERIFY_DATA = UFM_HOSTADDR_DATA;
// The right that forcing another user off needs.
constexpr int32_t UFM_RIGHT_FORCE_USER = 601;
// The user administrator's rights: update (the first eye, also the removal of
// a queue from every user) and approve (the second eye). Either lets its
// holder ask as another user: his rights, the user list, his logoff.
constexpr int32_t UFM_RIGHT_UPDATE_USER = 501;
constexpr int32_t UFM_RIGHT_APPROVE_USER = 502;

// The process and account that sent the request about to be served, as the
// kernel told the UFM process: every check of who asks is made against it,
// never against the request's message type or a pid it names. Until it is
// set, a request counts as sent by the calling process itself.
void umSetSender(int32_t pid, uid_t uid);

typedef long (*UFMServerFunction)(const umprcinp* request, umprcout** answer);

// An answer with dataLength data bytes and its closing zero, the length word
// set and the rest zero; null without memory.
umprcout* UFMAllocAnswer(std::size_t dataLength);

long umTerminate(const umprcinp* request, umprcout** answer);
long umVerify(const umprcinp* request, umprcout** answer);
long umNotify(const umprcinp* request, umprcout** answer);
long umQuit(const umprcinp* request, umprcout** answer);
long umLogon(const umprcinp* request, umprcout** answer);
long umLogoffUser(const umprcinp* request, umprcout** answer);
long umDeleteZIBOLQueue(const umprcinp* request, umprcout** answer);
long umCommit(const umprcinp* request, umprcout** answer);
long umRollback(const umprcinp* request, umprcout** answer);
long umResetZibolPwd(const umprcinp* request, umprcout** answer);
long umVerifyZibolPwd(const umprcinp* request, umprcout** answer);
long umForceUser(const umprcinp* request, umprcout** answer);
long umChangeSystemPwd(const umprcinp* request, umprcout** answer);
long umVerifySystemPwd(const umprcinp* request, umprcout** answer);
// A second person of a dual-control step: another user than the sender's
// own, his system password (szvar1) and the right lvar1.
long umVerifySecondPerson(const umprcinp* request, umprcout** answer);
long umGetQueueList(const umprcinp* request, umprcout** answer);
long umCheckRight(const umprcinp* request, umprcout** answer);
long umGetLt(const umprcinp* request, umprcout** answer);
long umCheckQueue(const umprcinp* request, umprcout** answer);
long umCheckCompId(const umprcinp* request, umprcout** answer);
long umGetAPIQueueList(const umprcinp* request, umprcout** answer);
long umGetQueueListASC(const umprcinp* request, umprcout** answer);
long umGetUserList(const umprcinp* request, umprcout** answer);
long umGetNumberOfUsers(const umprcinp* request, umprcout** answer);
long umQueryClientQueues(const umprcinp* request, umprcout** answer);
long umQueryMessageTypes(const umprcinp* request, umprcout** answer);
long umQueryRightQueues(const umprcinp* request, umprcout** answer);
// The user whom the process lvar1 of the account lvar2 proved with his
// password in an API queue list request, asked by the services only.
long umQueryProvenUser(const umprcinp* request, umprcout** answer);

// The server functions in index order.
extern const UFMServerFunction umFunction[UFM_FKT_COUNT];
// Calls the function of the request's index. A request of another index gets
// an answer of its own with lRc 8 (nothing else is done): the index comes from
// whichever process wrote the request.
long umCall(const umprcinp* request, umprcout** answer);

// The password check of a logon: the account password, then the product
// password; counts failures in the revoke value. 0 or the failing code.
long stFuCheckPassword(const char* userId, const char* password);
