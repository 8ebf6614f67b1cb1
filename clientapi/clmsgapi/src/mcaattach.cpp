// The process state, the message handle list and the attachment of the
// process to queue management under its requester name.
#include <cstdlib>
#include <cstring>

#include "clmsgapi/clmsgapi.h"
#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcainner.h"
#include "clmsgapi/mcastate.h"
#include "mcalog.h"
#include "osfacet/osutil.h"
#include "qmanager/qmanager.h"

namespace {

// One state for the process: the list of message nodes, its counter, the next handle, the
// requester name and the attached flag. The list owns its nodes and their buffers.
McaProcessState state;

// The queue management entry points of the library itself. Calls in this file go through the copy
// in calls, so a replaced table takes effect for attach, request and detach alike.
const McaQueueCalls ownCalls = {qmgt_attach, qmgt, qmgt_detach};
McaQueueCalls calls = ownCalls;

// Frees every node without a queue request.
void dropList() {
    McaProcessState& s = state;
    while (s.head) {
        McaMsgNode* next = s.head->next;
        std::free(s.head->buffer);
        std::free(s.head);
        s.head = next;
    }
    s.count = 0;
}

}  // namespace

McaProcessState& mcaState() { return state; }

// The table is copied, so the caller's may go away afterwards; null puts the library's own calls
// back.
void mcaSetQueueCalls(const McaQueueCalls* c) { calls = c ? *c : ownCalls; }

int32_t mcaQueueRequest(QMGTBUF* buffer) { return calls.request(buffer); }

// The buffer comes zeroed and belongs to the caller until fncAddMsgToList takes it over.
int32_t fncCreateQmgtBuf(QMGTBUF** buffer) {
    *buffer = static_cast<QMGTBUF*>(std::calloc(1, sizeof(QMGTBUF)));
    if (!*buffer) {
        mca::fail(mca::kSevere, MCA_RC_NO_MEMORY, MCA_MSG_GENERAL, "fncCreateQmgtBuf", "Error out of memory");
        return MCA_RC_FAILED;
    }
    return MCA_RC_OK;
}

// On success the list owns the buffer and frees it with the node. On failure it stays with the
// caller, who must free it, as MCAAttachQM does.
int32_t fncAddMsgToList(QMGTBUF* buffer, uint32_t kind, uint32_t* handle) {
    McaMsgNode* node = static_cast<McaMsgNode*>(std::calloc(1, sizeof(McaMsgNode)));
    if (!node) {
        mca::fail(mca::kSevere, MCA_RC_NO_MEMORY, MCA_MSG_GENERAL, "fncAddMsgToList", "Error out of memory");
        return MCA_RC_FAILED;
    }
    node->handle = state.nextHandle++;
    node->kind = kind;
    node->buffer = buffer;
    node->next = state.head;
    // The old head must point back to the new node, because fncDelMsgFromList unlinks through
    // previous.
    if (state.head) state.head->previous = node;
    state.head = node;
    ++state.count;
    *handle = node->handle;
    return MCA_RC_OK;
}

// The mask is a set of kind bits, so MCA_MSG_CREATED | MCA_MSG_LOCKED accepts either kind. A known
// handle of another kind is told apart from an unknown one, and the buffer is null in both cases.
// A buffer that is found still belongs to the list.
int32_t fncFindMsg(uint32_t handle, uint32_t mask, QMGTBUF** buffer) {
    *buffer = nullptr;
    for (McaMsgNode* node = state.head; node; node = node->next) {
        if (node->handle != handle) continue;
        if (!(node->kind & mask)) {
            mca::trace("fncFindMsg", "handle %u is of kind %u, not of %u", handle, node->kind, mask);
            return MCA_RC_WRONG_KIND;
        }
        *buffer = node->buffer;
        return MCA_RC_OK;
    }
    mca::trace("fncFindMsg", "handle %u not found", handle);
    return MCA_RC_NOT_FOUND;
}

// Drops the node and its buffer without a queue request, so a locked message has to be routed or
// released before. Buffer pointers that fncFindMsg gave for this handle are invalid afterwards.
int32_t fncDelMsgFromList(uint32_t handle) {
    for (McaMsgNode* node = state.head; node; node = node->next) {
        if (node->handle != handle) continue;
        // A node without a predecessor is the head, so the head itself moves on.
        if (node->previous)
            node->previous->next = node->next;
        else
            state.head = node->next;
        if (node->next) node->next->previous = node->previous;
        std::free(node->buffer);
        std::free(node);
        --state.count;
        return MCA_RC_OK;
    }
    mca::trace("fncDelMsgFromList", "handle %u not found", handle);
    return MCA_RC_NOT_FOUND;
}

// Gives the lock back at queue management but leaves the node in the list; removing it is the
// caller's task.
int32_t fncUnlockMsg(QMGTBUF* buffer) {
    buffer->request = QMGT_FREE;
    std::strncpy(buffer->qmgtca.requester, state.requesterName ? state.requesterName : "", 8);
    buffer->qmgtca.requester[8] = '\0';
    if (calls.request(buffer) <= 0) {
        mca::trace("fncUnlockMsg", "release message successful");
        return MCA_RC_OK;
    }
    // Taken as an unsigned 16-bit number, so a reason with its top bit set does not compare as
    // negative.
    const int reason = static_cast<uint16_t>(buffer->qmgtca.reason);
    int32_t rc = MCA_RC_FAILED;
    if (reason == QMGT_RS_NOT_RUNNING) rc = 39;
    if (reason == QMGT_RS_NOT_IN_USE) rc = 20;
    if (reason == QMGT_RS_INUSE_NOT_FOUND) rc = MCA_RC_NOT_FOUND;
    mca::trace("fncUnlockMsg", "QM error : %d (system code %d)", reason, buffer->qmgtca.dos_rc);
    return rc;
}

// Empties the list even when a release fails: the failure is remembered as 42 and the loop goes
// on. The releases carry the requester name, so MCADetachQM frees the name only after this.
int32_t fncCleanUpMsgList() {
    int32_t result = MCA_RC_OK;
    while (state.head) {
        McaMsgNode* node = state.head;
        // Handle 0 is the attach buffer and a created message holds no lock, so neither is
        // released at queue management.
        if (node->handle != 0 && node->kind != MCA_MSG_CREATED && fncUnlockMsg(node->buffer) != MCA_RC_OK) {
            mca::trace("fncUnlockMsg", "message of handle %u not released", node->handle);
            result = 42;
        }
        state.head = node->next;
        if (state.head) state.head->previous = nullptr;
        std::free(node->buffer);
        std::free(node);
        --state.count;
    }
    // The counter must come down to 0 together with the list; if it does not, this code replaces a
    // 42 from above.
    if (state.count != 0) {
        mca::fail(mca::kSevere, MCA_RC_HANDLES_LEFT, MCA_MSG_GENERAL, "fncCleanUpMsgList", "Handles left");
        return MCA_RC_HANDLES_LEFT;
    }
    return result;
}

// The slot must have room for 9 bytes: the letter C, seven digits and the NUL. Process 1234 gives
// "C0001234", process 12345678 gives "C2345678", as only the last seven digits are kept.
int32_t fncCreateClntName(char** name) {
    if (!name || !*name) {
        mca::trace("fncCreateClntName", "no requester name slot");
        return 11;
    }
    long pid = 0;
    OsGetPid(&pid);
    std::memcpy(*name, mcaRequesterNameFor(pid).c_str(), 9);
    return MCA_RC_OK;
}

extern "C" int32_t MCAAttachQM() {
    mca::trace("MCAAttachQM", "Param: none");
    int32_t rc = MCA_RC_OK;
    if (state.attached) {
        mca::fail(mca::kSevere, MCA_RC_FAILED, MCA_MSG_GENERAL, "MCAAttachQM", "User/Process is already attached");
        rc = MCA_RC_FAILED;
    } else {
        // A failed attach before may have left its attach buffer behind.
        dropList();
        // The attach buffer, added first, thereby gets handle 0 and the messages count from 1.
        // That is why the exports can refuse 0 as a message handle.
        state.nextHandle = 0;
        QMGTBUF* buffer = nullptr;
        uint32_t handle = 0;
        if (fncCreateQmgtBuf(&buffer) != MCA_RC_OK) {
            rc = MCA_RC_FAILED;
        } else if (fncAddMsgToList(buffer, MCA_MSG_ATTACH_BUFFER, &handle) != MCA_RC_OK) {
            // The list did not take the buffer, so no later cleanup would find it.
            std::free(buffer);
            rc = MCA_RC_FAILED;
        } else {
            // A failed attach keeps its name, so an old one may still be here.
            std::free(state.requesterName);
            state.requesterName = static_cast<char*>(std::calloc(1, 9));
            if (!state.requesterName) {
                mca::fail(mca::kSevere, MCA_RC_NO_MEMORY, MCA_MSG_GENERAL, "MCAAttachQM", "Error out of memory");
                rc = MCA_RC_FAILED;
            } else if (fncCreateClntName(&state.requesterName) != MCA_RC_OK) {
                mca::fail(mca::kSevere, 11, MCA_MSG_GENERAL, "fncCreateClntName", "fncCreateClntName");
                rc = MCA_RC_FAILED;
            } else {
                QMGTCA ca;
                qmgt_init_ca(ca, state.requesterName);
                if (calls.attach(&ca) != 0) {
                    mca::fail(mca::kSevere, ca.reason, MCA_MSG_GENERAL, "qmgt_attach", "Error in Queue Management");
                    rc = MCA_RC_FAILED;
                } else {
                    // Set only after queue management accepted the process; after any failure
                    // above, the attach can be tried again.
                    state.attached = true;
                    mca::trace("MCAAttachQM", "attach ZIBOL successful");
                }
            }
        }
    }
    mca::trace("MCAAttachQM", "Return: lRcValue = %ld", static_cast<long>(rc));
    return rc;
}

// The messages are released first, while the process is still attached under its name, and then
// the detach is made. A failure in either step is returned, yet the library counts itself detached
// in both cases.
extern "C" int32_t MCADetachQM() {
    mca::trace("MCADetachQM", "Param: none");
    int32_t rc = MCA_RC_OK;
    if (!state.attached) {
        mca::fail(mca::kSevere, MCA_RC_NOT_ATTACHED, MCA_MSG_NOT_ATTACHED, "MCADetachQM", nullptr);
        rc = MCA_RC_NOT_ATTACHED;
    } else {
        state.attached = false;
        if (fncCleanUpMsgList() != MCA_RC_OK) {
            // The detach goes on: a process left attached at queue management
            // while the library counts it detached could never attach again.
            mca::fail(mca::kSevere, MCA_RC_FAILED, MCA_MSG_GENERAL, "MCADetachQM", "fncCleanUpMsgList");
            rc = MCA_RC_FAILED;
        }
        QMGTCA ca;
        qmgt_init_ca(ca, state.requesterName);
        if (calls.detach(0, &ca) != 0) {
            mca::fail(mca::kSevere, ca.reason, MCA_MSG_GENERAL, "qmgt_detach", "Error in Queue Management");
            rc = MCA_RC_FAILED;
        }
        // Not before this point: the release requests and the detach above both use the name.
        std::free(state.requesterName);
        state.requesterName = nullptr;
        if (rc == MCA_RC_OK) mca::trace("MCADetachQM", "detach ZIBOL successful");
    }
    mca::trace("MCADetachQM", "Return: lRcValue = %ld", static_cast<long>(rc));
    return rc;
}
