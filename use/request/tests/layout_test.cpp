// The byte layouts that other processes and files rely on.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/instance.h"
#include "usereqs/fjkdint.h"
#include "usereqs/segments.h"

namespace {

// Checks that the records shared with other processes keep their byte positions, and that
// fjkMaskRecord hides just the expected bytes of a copied record. The two parts depend on each
// other: the masking test writes its ranges as plain offsets, which fit the members only while the
// layout test holds. A last check reads the log level in a fresh instance.
TEST(Layouts, PipeRecordAndRingSlotHaveTheirFixedOffsets) {
    const size_t offsets[] = {
        offsetof(fjkdint_s, used_len),      offsetof(fjkdint_s, kind_flags),    offsetof(fjkdint_s, ack_flags),
        offsetof(fjkdint_s, engine_flags),  offsetof(fjkdint_s, request_flags), offsetof(fjkdint_s, rand_resp),
        offsetof(fjkdint_s, session_key),   offsetof(fjkdint_s, seq_rec),       offsetof(fjkdint_s, name1),
        offsetof(fjkdint_s, name2),         offsetof(fjkdint_s, status_code),   offsetof(fjkdint_s, status_detail),
        offsetof(fjkdint_s, name3),         offsetof(fjkdint_s, max_data_len),  offsetof(fjkdint_s, data_len),
        offsetof(fjkdint_s, block_word),    offsetof(fjkdint_s, data)};
    // No member is moved for alignment: the 2-byte data_len sits at the odd offset 123, block_word
    // at 125 and data at 127.
    const size_t expected[] = {2, 4, 8, 12, 16, 20, 28, 44, 52, 72, 92, 94, 98, 119, 123, 125, 127};
    std::string probe = "fjkdint_s " + std::to_string(sizeof(fjkdint_s)) + ":";
    for (size_t i = 0; i < sizeof offsets / sizeof offsets[0]; ++i) {
        EXPECT_EQ(offsets[i], expected[i]) << i;
        probe += " " + std::to_string(offsets[i]);
    }
    probe += "; gpa_msg_entry " + std::to_string(sizeof(gpa_msg_entry)) + ": text " +
             std::to_string(offsetof(gpa_msg_entry, text));
    std::printf("%s\n", probe.c_str());
    EXPECT_EQ(sizeof(fjkdint_s), 11147u);
    EXPECT_EQ(sizeof(gpa_msg_entry), 128u);
    EXPECT_EQ(offsetof(gpa_msg_entry, text), 20u);
    EXPECT_EQ(sizeof(ltthead_s), 159u);
}

TEST(Layouts, TracesSeeNoLoginSecrets) {
    fjkdint_s r;
    std::memset(&r, 'k', sizeof r);
    const int32_t login = 6;
    std::memcpy(r.data, &login, 4);
    fjkdint_s out;
    fjkMaskRecord(&r, sizeof r, &out, true);
    const auto* o = reinterpret_cast<const char*>(&out);
    for (int i = 0; i < FJK_DINT_SIZE; ++i) {
        // 20 to 43 is rand_resp (8 bytes) followed by session_key (16 bytes). The other two ranges
        // are bytes 17 to 24 and 59 to 74 of data.
        const bool secret = (i >= 20 && i < 44) || (i >= 127 + 17 && i < 127 + 25) || (i >= 127 + 59 && i < 127 + 75);
        EXPECT_EQ(o[i], secret ? '*' : reinterpret_cast<const char*>(&r)[i]) << i;
    }
    // On the engine pipes only the header's secrets are masked.
    fjkMaskRecord(&r, sizeof r, &out, false);
    // out still holds the masked copy of the first call, so a 'k' here also shows that the second
    // call wrote data again.
    EXPECT_EQ(out.data[17], 'k');
    EXPECT_EQ(out.session_key[0], '*');
}

TEST(Levels, WithoutTheControlTablesTheLogLevelIs4) {
    zibol::test::Instance inst;
    EXPECT_EQ(loglevel(), 4);
}

}  // namespace
