// Account identifiers, access lists, security descriptors and attributes of the
// operating-system layer. On Linux an identifier stands for a user or group of
// NSS (the local system account is root; the built-in administrators are gid 0
// and the admin group, default "sudo", set by QRX_ADMIN_GROUP); an access list
// becomes the owning group, mode and POSIX ACL of an object file or directory.
#pragma once

#include <cstdint>

#include "osfacet/osbase.h"

// Access masks of the kinds of object and the generic rights.
enum : unsigned long {
    QRX_ACCESS_MUTEX_ALL = 0x1F0001,
    QRX_ACCESS_EVENT_ALL = 0x1F0003,
    QRX_ACCESS_SEMAPHORE_ALL = 0x1F0003,
    QRX_ACCESS_SECTION_ALL = 0xF001F,
    QRX_ACCESS_FILE_ALL = 0x1F01FF,
    QRX_GENERIC_READ = 0x80000000,
    QRX_GENERIC_WRITE = 0x40000000,
    QRX_GENERIC_EXECUTE = 0x20000000,
    QRX_GENERIC_ALL = 0x10000000,
    QRX_DELETE = 0x00010000,
};

// Entry flags: inherited by files (0x01) and subdirectories (0x02), not applying
// to the object itself (0x08).
enum : uint32_t { QRX_ACE_OBJECT_INHERIT = 0x01, QRX_ACE_CONTAINER_INHERIT = 0x02, QRX_ACE_INHERIT_ONLY = 0x08 };

// Well-known relative identifiers and the flags GetGroupRIDs sums.
enum : unsigned long {
    QRX_RID_ADMINS = 544, QRX_RID_USERS = 545, QRX_RID_GUESTS = 546, QRX_RID_POWER_USERS = 547,
    QRX_RID_DOMAIN_USERS = 513,
    QRX_FLAG_ADMINS = 0x01, QRX_FLAG_DOMAIN_USERS = 0x02, QRX_FLAG_GUESTS = 0x04,
    QRX_FLAG_POWER_USERS = 0x08, QRX_FLAG_USERS = 0x10,
};

// An account identifier (allocated with malloc; the receiver frees it with free).
// Authority 5 with sub-authorities as the original platform numbers them, and
// the Linux principal it stands for.
struct QRXOSSid {
    uint8_t revision;
    uint8_t subAuthorityCount;
    uint8_t identifierAuthority[6];
    uint32_t subAuthority[4];
    uint32_t isGroup;  // 1 group, 0 user
    uint32_t unixId;   // gid or uid
    char account[64];  // the name of the principal
};
static_assert(sizeof(QRXOSSid) == 96);

// One access-allowed entry.
struct QRXOSAce {
    uint32_t mask;
    uint32_t flags;
    QRXOSSid sid;
};

// An access list: a plain record of at most 2048 bytes (malloc/free).
constexpr uint32_t QRX_ACL_MAX_ACES = 19;
struct ACL {
    uint32_t revision;
    uint32_t aceCount;
    QRXOSAce ace[QRX_ACL_MAX_ACES];
};
static_assert(sizeof(ACL) <= 2048);

struct SECURITY_DESCRIPTOR {
    uint32_t revision;
    uint32_t daclPresent;
    uint32_t daclDefaulted;
    ACL* dacl;
};

struct SECURITY_ATTRIBUTES {
    unsigned long nLength;
    void* lpSecurityDescriptor;
    int bInheritHandle;
};

// Security descriptor holder: owns the descriptor it allocated.
class QRXOSSD : public QRXOSBaseClass {
public:
    QRXOSSD();                           // allocated and initialised (revision 1); last error 8 on failure
    explicit QRXOSSD(void* descriptor);  // wraps a descriptor the caller keeps
    ~QRXOSSD() override;
    QRXOSSD(const QRXOSSD&) = delete;
    QRXOSSD& operator=(const QRXOSSD&) = delete;
    int InitSecurityDescriptor(unsigned long revision, char* context);
    int SetDACL(ACL* list);  // present, not defaulted
    void* GetSDPointer();

private:
    SECURITY_DESCRIPTOR* sd_ = nullptr;
    bool owned_ = false;
};

class QRXOSSA : public QRXOSBaseClass {
public:
    QRXOSSA();
    ~QRXOSSA() override;
    QRXOSSA(const QRXOSSA&) = delete;
    QRXOSSA& operator=(const QRXOSSA&) = delete;
    int SetLength(unsigned long length);
    int SetSD(void* descriptor);
    int SetInherit(int inherit);
    int SetAllAttributes(unsigned long length, void* descriptor, int inherit);
    SECURITY_ATTRIBUTES* GetSAPointer();

private:
    SECURITY_ATTRIBUTES* sa_ = nullptr;
    bool owned_ = false;
};

class QRXOSACL : public QRXOSBaseClass {
public:
    QRXOSACL();  // 2048 bytes, initialised (revision 2); last error 8 on failure
    ~QRXOSACL() override;
    QRXOSACL(const QRXOSACL&) = delete;
    QRXOSACL& operator=(const QRXOSACL&) = delete;
    int InitACL(unsigned long revision, char* context);
    ACL* GetACLPointer();

private:
    ACL* acl_ = nullptr;
    bool owned_ = false;
};

// Account and access-list functions; each returns 1 on success, 0 on failure.
class QRXOSSty {
public:
    // Looks the account up (groups first, then users) into a new identifier.
    static int GetSIDofGroup(void** identifier, const char* account);
    static int LookupLocalAccountName(void** identifier, char* account);
    // The local system account and the built-in administrators, built once.
    static int GetSIDofSYSTEM(void** identifier);
    static int GetSIDofAdmins(void** identifier);
    // The local name of the administrators' group (cached); 1 when known.
    static int FindLocalAdminGrp(char** name);
    // Sums the flags of the well-known relative identifiers of the account: the
    // admin group 0x01, "users" 0x10, "nogroup" 0x04 (0x02 and 0x08 have no
    // Linux counterpart); an unknown account gives 1 with flags 0.
    static int GetGroupRIDs(char* account, unsigned long* flags);
    static int AddAccAllowedACEtoACL(ACL* list, unsigned long mask, void* identifier);
    static int SetACLInheritanceFlag(ACL* list, unsigned long index);
    // Descriptor with a new access list (*list, freed by the caller with free):
    // first and then second allowed with mask; attributes not inheritable.
    static int GetSAFor2SIDs(SECURITY_ATTRIBUTES* attributes, SECURITY_DESCRIPTOR* descriptor, ACL** list,
                             unsigned long mask, void* first, void* second);
};
