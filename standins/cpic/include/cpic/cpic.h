/* The CPI-C calls of the SNA server's library, as the conversation programs of
 * the system use them, carried over TCP on loopback. A symbolic destination is
 * looked up in a side-information file; an allocate reaches the transaction
 * program starter (cpictpst) of the partner, which starts the program named by
 * the TP name with the connection, and that program accepts the conversation.
 * Return codes and constants are those of the CPI-C standard. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t CM_INT32;

/* Return codes. */
enum {
    CM_OK = 0,
    CM_ALLOCATE_FAILURE_NO_RETRY = 1,
    CM_ALLOCATE_FAILURE_RETRY = 2,
    CM_CONVERSATION_TYPE_MISMATCH = 3,
    CM_SECURITY_NOT_VALID = 6,
    CM_SYNC_LVL_NOT_SUPPORTED_PGM = 8,
    CM_TPN_NOT_RECOGNIZED = 9,
    CM_TP_NOT_AVAILABLE_NO_RETRY = 10,
    CM_TP_NOT_AVAILABLE_RETRY = 11,
    CM_DEALLOCATED_ABEND = 17,
    CM_DEALLOCATED_NORMAL = 18,
    CM_PARAMETER_ERROR = 19,
    CM_PRODUCT_SPECIFIC_ERROR = 20,
    CM_PROGRAM_ERROR_NO_TRUNC = 21,
    CM_PROGRAM_ERROR_PURGING = 22,
    CM_PROGRAM_ERROR_TRUNC = 23,
    CM_PROGRAM_PARAMETER_CHECK = 24,
    CM_PROGRAM_STATE_CHECK = 25,
    CM_RESOURCE_FAILURE_NO_RETRY = 26,
    CM_RESOURCE_FAILURE_RETRY = 27,
    CM_UNSUCCESSFUL = 28,
};

/* Processing mode, synchronisation level, send type, prepare-to-receive type,
 * deallocate type, return control, conversation security type. */
enum { CM_BLOCKING = 0, CM_NON_BLOCKING = 1 };
enum { CM_NONE = 0, CM_CONFIRM = 1 };
enum {
    CM_BUFFER_DATA = 0,
    CM_SEND_AND_FLUSH = 1,
    CM_SEND_AND_CONFIRM = 2,
    CM_SEND_AND_PREP_TO_RECEIVE = 3,
    CM_SEND_AND_DEALLOCATE = 4,
};
enum {
    CM_PREP_TO_RECEIVE_SYNC_LEVEL = 0,
    CM_PREP_TO_RECEIVE_FLUSH = 1,
    CM_PREP_TO_RECEIVE_CONFIRM = 2,
};
enum {
    CM_DEALLOCATE_SYNC_LEVEL = 0,
    CM_DEALLOCATE_FLUSH = 1,
    CM_DEALLOCATE_CONFIRM = 2,
    CM_DEALLOCATE_ABEND = 3,
};
enum { CM_WHEN_SESSION_ALLOCATED = 0, CM_IMMEDIATE = 1 };
enum { CM_SECURITY_NONE = 0, CM_SECURITY_SAME = 1, CM_SECURITY_PROGRAM = 2 };

/* What a receive delivers. */
enum {
    CM_NO_DATA_RECEIVED = 0,
    CM_DATA_RECEIVED = 1,
    CM_COMPLETE_DATA_RECEIVED = 2,
    CM_INCOMPLETE_DATA_RECEIVED = 3,
};
enum {
    CM_NO_STATUS_RECEIVED = 0,
    CM_SEND_RECEIVED = 1,
    CM_CONFIRM_RECEIVED = 2,
    CM_CONFIRM_SEND_RECEIVED = 3,
    CM_CONFIRM_DEALLOC_RECEIVED = 4,
};
enum { CM_REQ_TO_SEND_NOT_RECEIVED = 0, CM_REQ_TO_SEND_RECEIVED = 1 };

/* Lengths of the text fields. */
enum {
    CM_SYM_DEST_LENGTH = 8,
    CM_USER_ID_MAX = 8,
    CM_PASSWORD_MAX = 8,
    CM_TP_NAME_MAX = 64,
    CM_PARTNER_LU_MAX = 17,
};

/* Start and clean-up of the library. WinCPICStartup answers 0, or
 * WCPICVERNOTSUPPORTED for a version other than 1.0, or WCPICSYSNOTREADY when
 * the process can hold no conversation: it was not started as a transaction
 * program and no side-information file can be read. */
enum { WCPICSYSNOTREADY = 0xF001, WCPICVERNOTSUPPORTED = 0xF002 };
typedef struct {
    uint16_t wVersion;
    char szDescription[128];
} WCPICDATA;
int WinCPICStartup(uint16_t version, WCPICDATA* data);
int WinCPICCleanup(void);

/* Conversation start. */
void cminit(unsigned char* conversation_id, unsigned char* sym_dest_name, CM_INT32* return_code);
void cmallc(unsigned char* conversation_id, CM_INT32* return_code);
void cmaccp(unsigned char* conversation_id, CM_INT32* return_code);

/* Conversation characteristics. */
void cmspm(unsigned char* conversation_id, CM_INT32* processing_mode, CM_INT32* return_code);
void cmssl(unsigned char* conversation_id, CM_INT32* sync_level, CM_INT32* return_code);
void cmsst(unsigned char* conversation_id, CM_INT32* send_type, CM_INT32* return_code);
void cmsptr(unsigned char* conversation_id, CM_INT32* prepare_to_receive_type,
            CM_INT32* return_code);
void cmsrc(unsigned char* conversation_id, CM_INT32* return_control, CM_INT32* return_code);
void cmsdt(unsigned char* conversation_id, CM_INT32* deallocate_type, CM_INT32* return_code);
void cmscst(unsigned char* conversation_id, CM_INT32* security_type, CM_INT32* return_code);
void cmscsu(unsigned char* conversation_id, unsigned char* user_id, CM_INT32* length,
            CM_INT32* return_code);
void cmscsp(unsigned char* conversation_id, unsigned char* password, CM_INT32* length,
            CM_INT32* return_code);
void cmstpn(unsigned char* conversation_id, unsigned char* tp_name, CM_INT32* length,
            CM_INT32* return_code);

/* Conversation verbs. */
void cmsend(unsigned char* conversation_id, unsigned char* buffer, CM_INT32* send_length,
            CM_INT32* request_to_send_received, CM_INT32* return_code);
void cmrcv(unsigned char* conversation_id, unsigned char* buffer, CM_INT32* requested_length,
           CM_INT32* data_received, CM_INT32* received_length, CM_INT32* status_received,
           CM_INT32* request_to_send_received, CM_INT32* return_code);
void cmcfm(unsigned char* conversation_id, CM_INT32* request_to_send_received,
           CM_INT32* return_code);
void cmcfmd(unsigned char* conversation_id, CM_INT32* return_code);
void cmserr(unsigned char* conversation_id, CM_INT32* request_to_send_received,
            CM_INT32* return_code);
void cmptr(unsigned char* conversation_id, CM_INT32* return_code);
void cmdeal(unsigned char* conversation_id, CM_INT32* return_code);

/* Extracts. */
void cmecsu(unsigned char* conversation_id, unsigned char* user_id, CM_INT32* length,
            CM_INT32* return_code);
void cmepln(unsigned char* conversation_id, unsigned char* partner_lu_name, CM_INT32* length,
            CM_INT32* return_code);

#ifdef __cplusplus
}
#endif
