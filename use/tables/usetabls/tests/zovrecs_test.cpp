// The byte layouts of the ZOV table records, as the ZOV programs read them.
#include <gtest/gtest.h>

#include <cstddef>

#include "usetabls/zovrecs.h"

TEST(ZovRecords, SizesAndTheOffsetsOtherProgramsRead) {
    struct Layout {
        const char* what;
        std::size_t actual, expected;
    } layouts[] = {
        {"use_wrk_s", sizeof(use_wrk_s), 50},
        {"use_tab0_s", sizeof(use_tab0_s), 46},
        {"use_tab1_s", sizeof(use_tab1_s), 638},
        {"cv_tab2_s", sizeof(cv_tab2_s), 408},
        {"rdr_tab1_s", sizeof(rdr_tab1_s), 1046},
        {"dest_tab1_s", sizeof(dest_tab1_s), 87},
        {"usr_tab1_s", sizeof(usr_tab1_s), 274},
        {"lt_tab1_s", sizeof(lt_tab1_s), 241},
        {"lt_tab2_s", sizeof(lt_tab2_s), 64},
        {"use_wrk_s.queue_rcv_c", offsetof(use_wrk_s, queue_rcv_c), 40},
        {"use_tab0_s.bke_time_out", offsetof(use_tab0_s, bke_time_out), 40},
        {"use_tab1_s.stk", offsetof(use_tab1_s, stk), 26},
        {"use_tab1_s.param_text", offsetof(use_tab1_s, param_text), 82},
        {"use_tab1_s.autostart_state", offsetof(use_tab1_s, autostart_state), 372},
        {"cv_tab2_s.cv_data", offsetof(cv_tab2_s, cv_data), 120},
        {"rdr_tab1_s.line_speed", offsetof(rdr_tab1_s, line_speed), 312},
        {"rdr_tab1_s.rdr_cv_data", offsetof(rdr_tab1_s, rdr_cv_data), 400},
        {"dest_tab1_s.dest_ext_3", offsetof(dest_tab1_s, dest_ext_3), 77},
        {"lt_tab1_s.lt_params", offsetof(lt_tab1_s, lt_params), 60},
        {"lt_tab2_s.sk_key", offsetof(lt_tab2_s, sk_key), 44},
    };
    for (const Layout& l : layouts) EXPECT_EQ(l.actual, l.expected) << l.what;
}
