// The relationship list and its companion queries of the bilateral key
// exchange program, read straight from the control database on the process's
// current connection: the list of the include selection text with the
// correspondents' names, the relationships of an LT or of two bank codes, one
// pair's existence and the look-ahead days of the ZOV definitions.
#pragma once

#include <cstdint>

extern "C" {

// One line of the relationship list (heap, doubly linked in fetch order).
struct bke_list_s {
    bke_list_s* next;
    bke_list_s* prev;
    char own_dest[9];
    char cor_dest[9];
    char cor_kma[12];
    char own_kma[12];
    const char* as_text;    // "S" suspended, else " "
    const char* spap_text;  // "SP", "AP" or null
    const char* dp_text;    // "DP" or null
    char susp_date[11];     // "YYYY-MM-DD" or empty
    char start_date[11];
    char end_date[11];
    const char* fin_inst;   // the correspondent's name (owned by the name list) or null
};

// A relationship as the workers take it (heap, doubly linked).
struct bke_rel_s {
    bke_rel_s* next;
    bke_rel_s* prev;
    char own_dest[9];
    char cor_dest[9];
    char cor_kma[12];
    void* cor_data;  // the print's correspondent data; null here
};

// A relationship of two bank codes (heap, singly linked).
struct bke_inst_s {
    char own_dest[9];
    char cor_dest[9];
    char start_date[11];
    char end_date[11];
    char susp_date[11];
    char f_susp_appr;
    char f_suspend;
    char f_delete;
    bke_inst_s* next;
};

// A holder whose first field receives a list head.
struct bke_rel_holder_s {
    bke_rel_s* first;
};
struct bke_inst_holder_s {
    bke_inst_s* first;
};

enum : int16_t { BKE_LIST_KIND_DEFAULT = 1000 };
enum : int32_t { BKE_LIST_LIMIT = 30000, BKE_RC_NO_MEMORY = 1000, BKE_RC_NO_MEMORY_REL = 9999 };

// The list of the selection text: *head is set to null, then to the first
// node; *count receives the rows read (at most limit). The text must be one
// statement that only reads (else -551 or the database's code). 0 at the
// normal end, 1000 when memory ran out, else the SQL code. Names are attached
// when the address setting is on; a failing name query leaves them null.
int32_t BKEFindFirst(const char* selection, bke_list_s** head, int32_t limit, int16_t* count, int16_t kind);
// Closes the list cursor and frees the name list (the list nodes point into
// it): the SQL code of the close.
int32_t BKEFindClose(void);
// Frees a relationship list node by node.
void BKEFreeList(bke_list_s* head);
void BKEFreeRelList(bke_rel_s* head);
void BKEFreeInstList(bke_inst_s* head);

// The relationships of the LT's first eight characters (all for an empty or
// null LT), not deleted: 0, 9999 when memory ran out, else the SQL code.
int32_t RelAllList(bke_rel_holder_s* holder, const char* lt);
// The look-ahead days of the ZOV definitions: the SQL code of the read.
int32_t BKEGetLookAheadDays(int32_t* days);
// 1 when the pair has its row, else 0.
int RelExists(const char* own, const char* cor);
// The relationships whose own and correspondent destinations begin with the
// first four characters of the two texts.
int32_t RelInstList(const char* ownBank, const char* corBank, bke_inst_holder_s* holder);
// "YYYY-MM-DD" of an 8-character YYYYMMDD field; empty when it begins with a blank.
void FnFormatDbDate(const char* date, char* out);

}  // extern "C"
