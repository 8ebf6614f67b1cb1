// Loading the control tables of the calling process from a set of image files
// (".smi") with the load that the installation fill shares (btimage.h): the
// directory record, then tables 1 to 4 and 6, then the six purpose tables.
#include <climits>
#include <cstring>
#include <string>

#include "btinternal.h"
#include "ctltabls/btimage.h"
#include "ctltabls/ctltabls.h"

namespace {

const char* const kFunction = "BTLoadSMIFile";

// Room for the longest file name appended to the prefix: a 30-byte name field.
constexpr size_t kLongestName = 30;

uint16_t fail(RCODES* rc, const char* step, uint16_t result = BT_SEVERE) {
    BT_FAIL(result == BT_WARNING ? BT_TRC_WARNING : BT_TRC_ERROR, kFunction, result, rc, step);
    return result;
}

}  // namespace

// Every failure is 12 and traced; a short directory file leaves the rest of the
// record as it was; purpose files must be whole.
const btimage::Rules btLibraryRules = {BT_SEVERE, true, false, true, false, false};

int BTSegmentHost::open(const std::string& name) {
    std::string path = btimage::resolve(base_ + name);
    if (path.size() + 1 > PATH_MAX) return -1;
    return btimage::open(path);
}

uint16_t BTSegmentHost::product(const char* purpose, BTProductRec* out, RCODES* rc) {
    return BTAccess(TID_PRODUCTS, out, BT_KEY_PURPOSE, purpose, rc);
}

void BTSegmentHost::trace(int level, const char* function, uint16_t result, const RCODES& rc, const char* step) {
    int traceLevel = level == btimage::kTraceWarning && !errorsOnly_ ? BT_TRC_WARNING : BT_TRC_ERROR;
    btTraceFailure(traceLevel, module_, function, result, &rc, __FILE__, __LINE__, step);
}

btimage::Layout btSegmentLayout() {
    return btimage::Layout{btState().toc,     static_cast<int32_t>(BT_SEGMENT_SIZE - BT_TOC_OFFSET),
                           BT_OFF_DIRECTORY,  BT_OFF_PRODUCTS,
                           BT_OFF_SYSDATA,    BT_OFF_NAMES,
                           BT_OFF_WSTAB,      BT_OFF_MENU,
                           BT_OFF_ROUTE,      BT_OFF_PURPOSES};
}

uint16_t BTLoadSMIFile(const char* prefix, RCODES* rc) {
    btClear(rc);
    // Paths are built whole; a prefix that leaves no room for a file name is
    // refused before anything is opened or attached.
    size_t prefixLength = prefix ? strnlen(prefix, PATH_MAX) : 0;
    if (!prefix || prefixLength + kLongestName > PATH_MAX) {
        btSet(rc, BT_ERR_CONTROL_OPEN_FAIL, static_cast<int>(prefixLength), PATH_MAX - kLongestName, 0, 0, 8);
        return fail(rc, "BT_ERR_CONTROL_OPEN_FAIL");
    }
    if (AttachControlShrSeg(rc) != BT_OK) return fail(rc, "AttachControlShrSeg()");
    btState().directory = reinterpret_cast<BTDirectory*>(btState().toc + BT_OFF_DIRECTORY);
    BTSegmentHost host(BT_MODULE_ACCESS, std::string(prefix, prefixLength));
    return btimage::loadImages(btSegmentLayout(), btLibraryRules, host, rc);
}
