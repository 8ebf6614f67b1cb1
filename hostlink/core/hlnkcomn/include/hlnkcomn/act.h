// The records of the application control table that this library reads: the
// header (for the creation time and the ISC section) and the partner node
// entry (for its conversation security slots). The layout is shared by
// separately built programs; the fields not named here are kept as reserve.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct ACT_HEADER {
    char reserved0[2];
    char name[9];        // "OZWACT" once filled
    char localNode[9];   // local_node
    uint32_t createTime; // creation time of this ACT instance
    uint32_t aspOffset;  // offset of the ASP section from the header start
    uint32_t iscOffset;  // offset of the ISC section
    uint16_t aspCount;
    uint16_t iscCount;
    char reserved36[2048 - 36];
};
static_assert(sizeof(ACT_HEADER) == 2048);
static_assert(offsetof(ACT_HEADER, createTime) == 20);
static_assert(offsetof(ACT_HEADER, iscOffset) == 28);
static_assert(offsetof(ACT_HEADER, iscCount) == 34);

// One conversation security slot: user id, scrambled password, state.
struct ACT_CSI_SLOT {
    char userId[9];
    unsigned char password[8];
    unsigned char state;  // OZW_CSI_STATE_...
};
static_assert(sizeof(ACT_CSI_SLOT) == 18);

enum : unsigned char {
    OZW_CSI_STATE_NONE = 0,
    OZW_CSI_STATE_SCRAMBLED = 1,
    OZW_CSI_STATE_DES = 2,  // stored by a method this system does not process
};

struct ACT_ISC_ENTRY {
    char reserved0[3];
    char partnerNode[9];  // partner_node, the lookup key
    char reserved12[328 - 12];
    ACT_CSI_SLOT csi[3];  // slot 1 is the one kept in the database (client_user_id)
    unsigned char iscFlags;
    unsigned char pwMethod;  // 1: scrambled
    char reserved384[512 - 384];
};
static_assert(sizeof(ACT_ISC_ENTRY) == 512);
static_assert(offsetof(ACT_ISC_ENTRY, partnerNode) == 3);
static_assert(offsetof(ACT_ISC_ENTRY, csi) == 328);
static_assert(offsetof(ACT_ISC_ENTRY, iscFlags) == 382);
static_assert(offsetof(ACT_ISC_ENTRY, pwMethod) == 383);
#pragma pack(pop)
