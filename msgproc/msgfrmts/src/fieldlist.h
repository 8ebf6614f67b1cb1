// The field lists of the telex control data in buffer order, shared by the
// converters and the rendering so that each field is named once.
#pragma once

#define QRX_TXHEADER_FIELDS(F)                                                                                   \
    F(testkey_cal) F(testkey_rc) F(testkey_val) F(testkey_comment1) F(testkey_comment2) F(sender_addr0)         \
    F(sender_addr1) F(sender_addr2) F(sender_addr3) F(date) F(to_id) F(receiver_addr0) F(receiver_addr1)        \
    F(receiver_addr2) F(receiver_addr3) F(line) F(dial_up1) F(answ_back1) F(dial_up2) F(answ_back2) F(type)    \
    F(timed_time) F(timed_date) F(ref_text) F(note) F(spare_1) F(spare_2)

#define QRX_TXINFO_FIELDS(F)                                                                                     \
    F(ack_type) F(info_type) F(report_seq_no) F(dial_up_no) F(rcv_answ_back) F(trans_start_time)               \
    F(trans_duration) F(reason_code) F(box_used) F(line_used) F(box_term_code) F(exceptions) F(poss_dup)       \
    F(appl_doc_no)
