// The trace and failure lines of the client message API: program trace lines
// at level 4 under module "CLMSGAPI", and failures the client is to see, which
// become the process's last message.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace mca {

inline constexpr const char* kModule = "CLMSGAPI";
inline constexpr const char* kComponent = "ZUSYS";

enum : int32_t { kWarning = 4, kError = 8, kSevere = 12 };

// One program trace line (printf form) of `function`.
void trace(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A failure with its "msgcatalt" message: severity as rc, `code` as reason,
// the text insert (null for a message without inserts).
void fail(int32_t severity, int32_t code, int32_t message, const char* function, const char* insert);

// A catalogue message of "msgcatalt" as a program trace line at `level`
// (an outcome that is no failure).
void note(int level, int32_t message, const char* function, const char* insert);

}  // namespace mca
