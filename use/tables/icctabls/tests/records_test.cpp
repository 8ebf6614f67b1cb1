// The byte layouts of the chip card records, as the chip card programs were
// built against them: packed, 16-bit fields where they fall (odd offsets too),
// the 136-byte communication area at the end of the two read records.
#include <gtest/gtest.h>

#include <cstddef>

#include "icctabls/records.h"

namespace {

// Pins the size of each chip card record and the offset of its fields, so that a change of a type,
// an order or the packing fails here before it shifts data between separately built programs. Each
// Layout pairs an offset the compiler computed with the expected number and a printable name, and
// one loop compares them all. The sizes are checked apart, since offsets alone would not reveal
// bytes added after the last field.
struct Layout {
    const char* field;
    std::size_t offset, expected;
};

// Takes the type and field as tokens, so one entry yields both the text, such as
// "SETRECORD.set_id", and the offset. A renamed field stops the compile instead of leaving a stale
// name behind.
#define AT(type, field, expected) Layout{#type "." #field, offsetof(type, field), expected}

}  // namespace

// Text fields include their terminator in these sums. LTACCESSRECORD, for example, is 3 + 9 + 20 +
// 20 + 2 + 4 * 11 = 98 bytes.
TEST(Records, SizesAreThoseOfTheProgramsRecords) {
    EXPECT_EQ(sizeof(icc_sqlca), 136u);
    EXPECT_EQ(sizeof(SETRECORD), 36u);
    EXPECT_EQ(sizeof(READSETRECORD), 169u);
    EXPECT_EQ(sizeof(SETUPDATERECORD), 110u);
    EXPECT_EQ(sizeof(VIEWCHNGSETRECORD), 103u);
    EXPECT_EQ(sizeof(ADDCARDRECORD), 34u);
    EXPECT_EQ(sizeof(ADDCARDRECORD2), 62u);
    EXPECT_EQ(sizeof(READCARDRECORD), 308u);
    EXPECT_EQ(sizeof(UPDATECARDRECORD), 163u);
    EXPECT_EQ(sizeof(LTACCESSRECORD), 98u);
    EXPECT_EQ(sizeof(RDR_VALUES), 20u);
}

// Odd offsets are what reveal lost packing. In READSETRECORD the mark takes bytes 28 to 30 and the
// 16-bit order_number starts at 31; with normal alignment it would move to 32 and push sqlca from
// 33 to 34.
TEST(Records, FieldsFollowEachOtherWithoutPadding) {
    // Inserting or widening a field moves every entry after it in that record. READCARDRECORD and
    // UPDATECARDRECORD run in parallel from card_kind on, nine bytes apart (29 and 20, 145 and
    // 136), because the read record also has the destination.
    const Layout layouts[] = {
        AT(icc_sqlca, sqlcabc, 8), AT(icc_sqlca, sqlcode, 12), AT(icc_sqlca, sqlerrml, 16),
        AT(icc_sqlca, sqlerrmc, 18), AT(icc_sqlca, sqlerrp, 88), AT(icc_sqlca, sqlerrd, 96),
        AT(icc_sqlca, sqlwarn, 120), AT(icc_sqlca, sqlstate, 131),
        AT(SETRECORD, set_id, 9), AT(SETRECORD, destination, 12), AT(SETRECORD, cards_kind0, 21),
        AT(SETRECORD, cards_kind2, 24), AT(SETRECORD, cards_kind1, 27), AT(SETRECORD, sets_to_order, 30),
        AT(SETRECORD, order_number, 32), AT(SETRECORD, card_kind, 34),
        AT(READSETRECORD, status, 12), AT(READSETRECORD, current_mark, 28),
        AT(READSETRECORD, order_number, 31), AT(READSETRECORD, sqlca, 33),
        AT(SETUPDATERECORD, status, 12), AT(SETUPDATERECORD, receipt_date, 28),
        AT(SETUPDATERECORD, activation_date, 37), AT(SETUPDATERECORD, activation_time, 46),
        AT(SETUPDATERECORD, receipt_value, 53), AT(SETUPDATERECORD, last_change, 60),
        AT(SETUPDATERECORD, usof_card, 87), AT(SETUPDATERECORD, current_mark, 107),
        AT(VIEWCHNGSETRECORD, status, 3), AT(VIEWCHNGSETRECORD, destination, 19),
        AT(VIEWCHNGSETRECORD, receipt_value, 28), AT(VIEWCHNGSETRECORD, cards_kind1, 35),
        AT(VIEWCHNGSETRECORD, cards_kind0, 38), AT(VIEWCHNGSETRECORD, cards_kind2, 41),
        AT(VIEWCHNGSETRECORD, order_number, 44), AT(VIEWCHNGSETRECORD, order_date, 46),
        AT(VIEWCHNGSETRECORD, receipt_date, 55), AT(VIEWCHNGSETRECORD, activation_date, 64),
        AT(VIEWCHNGSETRECORD, current_mark, 73), AT(VIEWCHNGSETRECORD, last_change, 76),
        AT(ADDCARDRECORD, card_number, 9), AT(ADDCARDRECORD, card_kind, 29),
        AT(ADDCARDRECORD2, card_info1, 34), AT(ADDCARDRECORD2, card_info2, 38),
        AT(ADDCARDRECORD2, card_info3, 43), AT(ADDCARDRECORD2, card_info4, 48),
        AT(ADDCARDRECORD2, card_info6, 49), AT(ADDCARDRECORD2, card_info5, 52),
        AT(ADDCARDRECORD2, card_info7, 53), AT(ADDCARDRECORD2, card_info8, 57),
        AT(READCARDRECORD, destination, 20), AT(READCARDRECORD, card_kind, 29),
        AT(READCARDRECORD, card_state, 34), AT(READCARDRECORD, holder_name, 50),
        AT(READCARDRECORD, holder_text2, 81), AT(READCARDRECORD, card_info1, 112),
        AT(READCARDRECORD, card_info4, 126), AT(READCARDRECORD, card_info8, 137),
        AT(READCARDRECORD, white_list, 142), AT(READCARDRECORD, last_change, 145),
        AT(READCARDRECORD, sqlca, 172),
        AT(UPDATECARDRECORD, card_kind, 20), AT(UPDATECARDRECORD, card_state, 25),
        AT(UPDATECARDRECORD, holder_name, 41), AT(UPDATECARDRECORD, holder_text2, 72),
        AT(UPDATECARDRECORD, card_info1, 103), AT(UPDATECARDRECORD, card_info8, 128),
        AT(UPDATECARDRECORD, white_list, 133), AT(UPDATECARDRECORD, last_change, 136),
        AT(LTACCESSRECORD, destination, 3), AT(LTACCESSRECORD, old_card_number, 12),
        AT(LTACCESSRECORD, card_number, 32), AT(LTACCESSRECORD, lt_letter, 52),
        AT(LTACCESSRECORD, right1, 54), AT(LTACCESSRECORD, right1_read, 65),
        AT(LTACCESSRECORD, right2, 76), AT(LTACCESSRECORD, right2_read, 87),
        AT(RDR_VALUES, com_port, 2), AT(RDR_VALUES, line_speed, 4),
        AT(RDR_VALUES, line_params_length, 6), AT(RDR_VALUES, line_params, 8),
        AT(RDR_VALUES, rdr_ref_5, 11),
    };
    // EXPECT lets the loop go on after a mismatch, so one run names all the shifted fields; the
    // first one in a record usually points to the cause.
    for (const Layout& l : layouts) EXPECT_EQ(l.offset, l.expected) << l.field;
    // The communication area closes both read records.
    EXPECT_EQ(offsetof(READSETRECORD, sqlca) + sizeof(icc_sqlca), sizeof(READSETRECORD));
    EXPECT_EQ(offsetof(READCARDRECORD, sqlca) + sizeof(icc_sqlca), sizeof(READCARDRECORD));
}
