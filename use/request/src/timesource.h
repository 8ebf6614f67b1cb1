// The clock of the library's time stamps, replaceable by tests.
#pragma once

#include <ctime>

namespace usereqs_internal {

time_t now();
// Local time of now() into *out.
void localNow(struct tm* out);

}  // namespace usereqs_internal
