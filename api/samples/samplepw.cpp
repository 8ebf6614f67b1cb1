// The sample password setting.
#include "samplepw.h"

#include <cstdlib>

namespace apisampl {

namespace {
// Built in only as the default of the setting.
const char* const kShippedPassword = "DEMOP7Q";
}  // namespace

const char* samplePassword(bool* usingDefault) {
    const char* value = std::getenv(kPasswordSetting);
    *usingDefault = value == nullptr || value[0] == '\0';
    return *usingDefault ? kShippedPassword : value;
}

}  // namespace apisampl
