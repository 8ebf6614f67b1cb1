// The built-in administrator "zibol": the initial user of an installation,
// which the fill writes and every user rights import writes again after it has
// emptied the user tables.
#pragma once

#include <cstdint>

// Inserts the administrator with the digest of password, his four basic rights
// (501, 502, 503, 505) and his check values, approved and awaiting approval
// alike, in the caller's unit of work; his old rows must be gone. The password
// padding must exist. True when written; false at the first database error,
// with the table and the code (8 without a digest) in the optional outs, and no
// message of its own.
bool ResetBuiltinAdmin(const char* password, const char** failedTable = nullptr, int32_t* failedCode = nullptr);
