// Milliseconds that an environment setting may set instead of a program's
// own value, so that test instances need not wait on the wall clock.
#include "basetool/settingms.h"

#include <cerrno>
#include <cstdlib>

const char* TestSetting(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? text : nullptr;
}

long SettingMs(const char* name, long least, long most, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < least || value > most) return fallback;
    return value;
}
