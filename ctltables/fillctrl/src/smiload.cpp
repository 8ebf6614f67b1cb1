// The fill's load of the control tables from image files and their save into
// the control database, with the library's code for both (btimage.h). It works
// on a private segment named after the program, laid out without the live
// segment's reserved bytes after the table of contents, with its own rules:
// paths of up to 256 bytes, short purpose table files accepted, a cut directory
// or table file refused, a purpose without a product record taken as a warning.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ctltabls/btimage.h"
#include "ctltabls/btrecords.h"
#include "daemnapi/apierror.h"
#include "fill.h"
#include "osfacet/kernelobj.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace fill {

namespace {

#pragma pack(push, 1)
// The private segment: a header the fill never writes, the table of contents
// (offsets from its start), then the tables with the room the live segment gives
// them.
struct FillSegment {
    char header[20];
    BTTocEntry toc[BT_TOC_ENTRIES];
    BTDirectory directory;
    BTProductRec products[BT_MAX_PRODUCTS];
    BTSysData sysdata;
    BTNameRec names[BT_MAX_NAMES];
    BTWsRec wstab;
    BTRouteRec route[BT_MAX_ROUTE];  // MENU shares this offset
    unsigned char purposes[BT_ROOM_PURPOSES];
};
#pragma pack(pop)

constexpr uint32_t kSegmentSize = 893296;
static_assert(sizeof(FillSegment) == kSegmentSize);

// Offsets of the tables from the table of contents.
constexpr int32_t tocOffset(std::size_t segmentOffset) { return static_cast<int32_t>(segmentOffset - 20); }
constexpr int32_t kOffDirectory = tocOffset(offsetof(FillSegment, directory));
constexpr int32_t kOffProducts = tocOffset(offsetof(FillSegment, products));
constexpr int32_t kOffSysdata = tocOffset(offsetof(FillSegment, sysdata));
constexpr int32_t kOffNames = tocOffset(offsetof(FillSegment, names));
constexpr int32_t kOffWstab = tocOffset(offsetof(FillSegment, wstab));
constexpr int32_t kOffRoute = tocOffset(offsetof(FillSegment, route));
constexpr int32_t kOffPurposes = tocOffset(offsetof(FillSegment, purposes));
static_assert(kOffDirectory == 104 && kOffProducts == 419 && kOffSysdata == 25019 && kOffNames == 26579 &&
              kOffWstab == 180179 && kOffRoute == 180296 && kOffPurposes == 856796);
constexpr int32_t kTocSpan = static_cast<int32_t>(kSegmentSize) - 20;

void setRc(RCODES* rc, int code, int d1 = 0) {
    *rc = RCODES{static_cast<int16_t>(code), static_cast<int16_t>(d1), 0, 0, 0, 0};
}

// Every failure but a file's (607, 621, 622, result 8) is traced; short purpose
// files are taken, a short directory or table file is refused; a purpose
// without a PRODUCTS record is a warning; the directory is saved as loaded.
const btimage::Rules kFillRules = {BT_ERROR, false, true, false, true, true};

btimage::Layout layoutOf(FillSegment& seg) {
    return btimage::Layout{reinterpret_cast<unsigned char*>(seg.toc), kTocSpan, kOffDirectory, kOffProducts,
                           kOffSysdata, kOffNames, kOffWstab, kOffRoute, kOffRoute, kOffPurposes};
}

// Image files of prefix (names of up to the fill's 256 bytes), PRODUCTS records
// of the private segment, traces under the fill's module. *file names the last
// image file opened (the directory's first, so a load failure always names one).
class FillHost : public btimage::Host {
public:
    FillHost(const std::string& prefix, const btimage::Layout& layout, std::string* file)
        : prefix_(prefix), layout_(layout), file_(file) {}
    int open(const std::string& name) override {
        *file_ = prefix_ + name;
        std::string path;
        if (!buildPath(prefix_, name, &path)) return -1;
        return btimage::open(btimage::resolve(path));
    }
    uint16_t product(const char* purpose, BTProductRec* out, RCODES* rc) override {
        const BTProductRec* found = btimage::findProduct(layout_, purpose);
        if (!found) {
            setRc(rc, BT_ERR_RECORD_NOT_FOUND);
            return BT_WARNING;
        }
        std::memcpy(out, found, sizeof *out);
        return BT_OK;
    }
    void trace(int level, const char* function, uint16_t result, const RCODES& rc, const char* step) override {
        ::fill::trace(level, function, result, rc.code, __FILE__, __LINE__,
                      "Debug Data: fkt=%s, rc=%d 1=%d 2=%d 3=%d 4=%d 5=%d", step, rc.code, rc.detail1, rc.detail2,
                      rc.detail3, rc.detail4, rc.detail5);
    }

private:
    std::string prefix_;
    btimage::Layout layout_;
    std::string* file_;
};

// The private segment, created for this run only; 12 when it exists already
// (another fill runs) or cannot be made.
uint16_t createSegment(QRXOSNamedSharedMemory& shm, FillSegment** seg) {
    qrxdapi_reason = 0;
    void* address = shm.create(kProgramName, kSegmentSize);
    if (!address) {
        long reason = shm.getLastError();
        if (reason == 503)
            FILL_TRACE(1, "BTLoadSMI", 12, static_cast<int>(reason), "Warning: SharedMem(%s) already exists, rc=%d, rs=%d\n",
                       kProgramName, 12, static_cast<int>(reason));
        else
            FILL_TRACE(1, "BTLoadSMI", 12, static_cast<int>(reason), "Error: OsAllocNamedSharedMem(%s), rc = %d, rs = %d\n",
                       kProgramName, 12, static_cast<int>(reason));
        return BT_SEVERE;
    }
    *seg = static_cast<FillSegment*>(address);
    return BT_OK;
}

}  // namespace

bool loadAndSaveControlTables(const std::string& prefix) {
    QRXOSNamedSharedMemory shm;
    FillSegment* seg = nullptr;
    uint16_t r = createSegment(shm, &seg);
    if (r != BT_OK) {
        if (logFile) {
            std::fprintf(logFile, "\nCan't attach shared memory for BTLoadSMI(), rc=%d\n", r);
            std::fflush(logFile);
        } else {
            std::printf("\nCan't attach shared memory for BTLoadSMI(), rc=%d\n", r);
        }
        std::printf("\nAn error occured while loading SMI files, rc=%d ", r);
        return false;
    }
    if (logFile) {
        std::fprintf(logFile, "\nShared memory for BTLoadSMI() succ. attached\n");
        std::fflush(logFile);
    }
    RCODES rc{};
    std::string file;
    btimage::Layout layout = layoutOf(*seg);
    FillHost host(prefix, layout, &file);
    r = btimage::loadImages(layout, kFillRules, host, &rc);
    if (r > BT_WARNING) {
        std::printf("\nAn error occured while loading SMI files, rc=%d ", r);
        std::printf("\nImage file = %s", file.c_str());
        return false;
    }
    btimage::sortNames(layout);
    r = btimage::saveTables(layout, kFillRules, host, &rc);
    if (r > BT_WARNING) {
        std::printf("\nAn error occured inside fnc. BTSaveSMI, rc=%d ", r);
        return false;
    }
    shm.close();
    return true;
}

}  // namespace fill
