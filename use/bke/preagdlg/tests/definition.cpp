// The dialog's definition table and the date and time checks of Save.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "preagdlg/preagdlg.h"

namespace {

TEST(PreagDefinition, TheTableHoldsTheDialogAndItsControls) {
    // One entry more than PREAG_DLG_ENTRIES, for the end marker that FnDefPreagDlg writes behind
    // the last control.
    GkCtlDef table[PREAG_DLG_ENTRIES + 1];
    FnDefPreagDlg(table);
    EXPECT_EQ(table[0].kind, GK_DEF_DIALOG);
    EXPECT_STREQ(table[0].title, "New Partner Relationship");
    EXPECT_EQ(table[PREAG_DLG_ENTRIES].kind, GK_DEF_END);
    int controls = 0;
    // Entry 0 is the dialog itself, so counting starts at 1. The comparison adds 1 for each entry
    // whose kind is above 0.
    for (int i = 1; i < PREAG_DLG_ENTRIES; ++i) controls += table[i].kind > 0;
    EXPECT_EQ(controls, 71);
    // Samples of the table: id, kind, rectangle, text.
    const struct {
        int id, kind, left, top, right, bottom;
        const char* text;
    } wanted[] = {
        {1, GK_CTL_BUTTON, 16, 637, 112, 669, "Save"},
        {42, GK_CTL_EDIT, 200, 69, 336, 97, ""},
        {38, GK_CTL_VSCROLL, 544, 539, 564, 567, ""},
        {1141, GK_CTL_CHECKBOX, 352, 437, 696, 455, "Exclude relationship"},
        {17, GK_CTL_RADIO, 128, 345, 290, 363, "Uni-directional"},
        {70, GK_CTL_GROUPBOX, 16, 505, 312, 621, "Key is valid from"},
        {64, GK_CTL_TEXT, 40, 195, 512, 212, "List existing relationships with same institution"},
        {41, GK_CTL_BUTTON, 616, 637, 756, 669, "View approved"},
    };
    // Controls are looked up by id, so the order of the table may change without breaking the
    // samples.
    for (const auto& w : wanted) {
        const GkCtlDef* found = nullptr;
        for (int i = 1; i < PREAG_DLG_ENTRIES; ++i)
            if (table[i].id == w.id) found = &table[i];
        // Has to be an ASSERT: the checks that follow read through the pointer.
        ASSERT_NE(found, nullptr) << w.id;
        EXPECT_EQ(found->kind, w.kind) << w.id;
        EXPECT_EQ(found->rect.left, w.left) << w.id;
        EXPECT_EQ(found->rect.top, w.top) << w.id;
        EXPECT_EQ(found->rect.right, w.right) << w.id;
        EXPECT_EQ(found->rect.bottom, w.bottom) << w.id;
        EXPECT_STREQ(found->title, w.text) << w.id;
    }
    // No id twice.
    for (int i = 1; i < PREAG_DLG_ENTRIES; ++i)
        for (int j = i + 1; j < PREAG_DLG_ENTRIES; ++j) EXPECT_NE(table[i].id, table[j].id) << table[i].id;
}

TEST(PreagChecks, DatesAndTimes) {
    // The rows cover the leap years (2000 has a 29 February, 1900 has none), a year of two digits,
    // months 0 and 13, and 31 April. The last two columns are the month and day expected
    // afterwards, so "7" and "1" must become "07" and "01".
    const struct {
        const char *year, *month, *day;
        int valid;
        const char *month2, *day2;
    } dates[] = {
        {"2000", "2", "29", 1, "02", "29"}, {"1900", "02", "29", 0, "", ""}, {"2024", "7", "1", 1, "07", "01"},
        {"24", "07", "01", 0, "", ""},      {"2023", "13", "01", 0, "", ""}, {"2023", "04", "31", 0, "", ""},
        {"2023", "12", "31", 1, "12", "31"}, {"2023", "00", "10", 0, "", ""}, {"2023", "", "10", 0, "", ""},
    };
    for (const auto& d : dates) {
        // FnCheckDate pads month and day in place, so it gets writable buffers with room for the
        // added zero, not the literals of the table.
        char y[8], m[8], dd[8];
        std::strcpy(y, d.year);
        std::strcpy(m, d.month);
        std::strcpy(dd, d.day);
        EXPECT_EQ(FnCheckDate(y, m, dd), d.valid) << d.year << "-" << d.month << "-" << d.day;
        // The padded texts are compared for valid dates alone; nothing is demanded of the buffers
        // after a refusal.
        if (d.valid) {
            EXPECT_STREQ(m, d.month2);
            EXPECT_STREQ(dd, d.day2);
        }
    }
    // The limits are 23 hours and 59 minutes: 23:59:59 passes, while 24:00:00 and 12:60:00 do not.
    const struct {
        const char *h, *m, *s;
        int valid;
    } times[] = {{"23", "59", "59", 1}, {"24", "00", "00", 0}, {"0", "1", "0", 1}, {"12", "60", "00", 0},
                 {"12", "00", "", 0}};
    for (const auto& t : times) {
        char h[8], m[8], s[8];
        std::strcpy(h, t.h);
        std::strcpy(m, t.m);
        std::strcpy(s, t.s);
        EXPECT_EQ(FnCheckTime(h, m, s), t.valid) << t.h << ":" << t.m << ":" << t.s;
    }
    // The accepted time "0", "1" is checked once more for its padding, here to "00" and "01".
    char h[8] = "0", m[8] = "1", s[8] = "0";
    ASSERT_EQ(FnCheckTime(h, m, s), 1);
    EXPECT_STREQ(h, "00");
    EXPECT_STREQ(m, "01");
}

}  // namespace
