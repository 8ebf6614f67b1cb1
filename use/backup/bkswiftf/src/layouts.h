// The volume layouts of the files of this library.
#pragma once

#include "bkutilty/bkvolumes.h"

namespace bkswift {

// SWIFT key data, versions 1 and 2 (the tag is the version's).
inline const bkvol::VolumeLayout kAutLayout{412, 412, nullptr, 31, 32, 34, 36, 42, false};
// The pre-agreement file: no complete flag, literal log texts.
inline const bkvol::VolumeLayout kPreagLayout{1024, 1024, "PREAGREE", -1, 31, 33, 35, 41, true};

}  // namespace bkswift
