// The per-user entries of the bilateral key exchange program in section
// "BKE" of the defaults file: the print options, the four settings and the
// include entry. Readers: 0 read, 4 file or entry missing (nothing logged), 8
// error (logged with 4310); writers: 0 or 8 (logged with 4311). A reader that
// does not return 0 leaves the caller's values as they were.
#pragma once

#include <cstdint>

extern "C" {

struct print_opts_s {
    void* owner;
    int32_t all;
    int32_t destination;
    void* relationships;
    int32_t preag;
    int32_t bk_details;
    int32_t with_address;
    int32_t rel_list_only;
    int32_t sort;
    int16_t order;      // 1 ascending, 2 descending
    int16_t sort_key;   // 3 city, 4 correspondent address, 5 name
    void* file;
    char file_name[300];
};

// The program's four settings.
struct bke_settings_s {
    int32_t show_info;        // show information messages
    int32_t warn_no_corr;     // warn when the correspondent is not in the correspondent table
    int32_t with_address;     // include address information in the list
    int32_t hide_end_date;    // hide the end date of the last uni-directional receive key
};
extern bke_settings_s BkeSettings;

// The include entry: masks of up to 8 characters, the list kind.
struct bke_include_s {
    char cor_mask[9];
    char own_mask[9];
    int16_t list_kind;
};

int FnReadPrintOpts(print_opts_s** options);
int FnWritePrintOpts(print_opts_s* options);
int FnReadSettings(void);
int FnWriteSettings(void);
int FnReadInclude(bke_include_s* include);

}  // extern "C"
