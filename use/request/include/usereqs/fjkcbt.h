// The control block of a RERID Avod process (the CBT): the protocol engine's
// one record through which its layers reach each other, published through
// qrxcbt so that the pipe, timer and trace functions of this library reach it
// too. It lives in one process only, so it is a native record.
#pragma once

#include <cstdint>

#include "dmnobjts/dmnobjts.h"
#include "usereqs/fjkdint.h"

struct fjktimer_s;

struct fjkcbtcb_s {
    void* layer_params;           // 116-byte area of layer constants
    void* assoc_list;             // association control blocks
    void* assoc_work;             // association work buffer
    void* assoc_request;          // 160-byte association request buffer
    void* assoc_indication;       // 160-byte association indication buffer
    void* assoc_tp_request;       // transport request block of the association layer
    void* assoc_tp_indication;    // last transport indication of the association layer
    void* lt_control;             // logical terminal control block, null when none
    void* appl_list;              // application control blocks
    fjkdint_s* cmd_buffer;        // command records both ways, acknowledgements
    fjkdint_s* msg_buffer;        // message records both ways, indications
    fjkdint_s* msg_buffer2;       // the same message buffer
    QRXDOSMessageQueue* gpa_msg_pipe;   // "GPA_OSI_MSG_PIPE"
    QRXDOSMessageQueue* gpa_cmd_pipe;   // "GPA_OSI_CMD_PIPE"
    QRXDOSMessageQueue* aevc_msg_pipe;  // "AEVC_OSI_MSG_PIPE"
    QRXDOSMessageQueue* aevc_cmd_pipe;  // "AEVC_OSI_CMD_PIPE"
    fjktimer_s* timer_list;       // timers of the timer service
    int16_t network_timer_expired;
    int32_t lt_present;
    int32_t assoc_work_pending;
    int32_t lt_send_pending;
    int32_t appl_send_pending;
    int32_t fin_send_pending;
    int32_t assoc_send_allowed;
    int32_t deferred_suspend_request;
    int32_t deferred_suspend_running;
    int32_t transport_reentry_s;
    int32_t transport_reentry_r;
    int32_t network_reentry;
    int32_t network_call;
    int32_t network_ready;
    int32_t link_connected;
    int32_t network_link_state;
    int32_t max_data_length;
    int16_t status_code;
    int16_t status_companion;
    char status_name[20];
};

// The process's control block; null until the process sets it.
extern fjkcbtcb_s* qrxcbt;
