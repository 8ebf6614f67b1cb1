// The instance's user group as the instance-aware objects use it.
#pragma once

namespace dmnobjts {

// The group, asked for from the daemon while it is unset; null when it is
// still unknown afterwards.
const char* instanceGroup();

}  // namespace dmnobjts
