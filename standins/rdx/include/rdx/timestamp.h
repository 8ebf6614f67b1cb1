// Application time stamps "YYYY-MM-DD-HH.MM.SS.NNNNNN" (local time), strictly
// increasing per database across all processes of the instance, also over a
// clock step back or the repeated hour at the end of summer time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rdx {

constexpr std::size_t kTimestampLength = 26;

// The next stamp of the database alias into out (26 characters and a NUL):
// the current local time, or one microsecond after the last stamp issued for
// the database when that is not earlier. 0; -1001 bad alias; -1390 no
// instance; -902 when the stamp file cannot be used.
int32_t nextTimestamp(std::string_view alias, char (&out)[kTimestampLength + 1]);

}  // namespace rdx
