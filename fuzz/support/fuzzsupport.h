// Shared pieces of the fuzzing harnesses: a private folder per harness process
// that the instance settings point into, and input files written there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zibol::fuzz {

// Made on the first call: a fresh folder under $TMPDIR (or /tmp) with obj/, log/,
// data/ and rdx/; QRX_OBJ_DIR, QRX_LOG_DIR, RDX_HOME, RDXINSTANCE, QRXD_IPC_DIR and
// QRX_EVENTLOG_FILE are set to it, and QRX_ZOV_STORAGE_KEY to a key of the run.
// Removed when the process ends normally.
const std::string& scratchDir();

// Takes a value computed from what a parser delivered, so that the reads
// behind it are not optimised away.
void use(size_t value);

// Writes the bytes to <scratch>/<name> (replacing it) and returns the path.
std::string writeFile(const std::string& name, const uint8_t* data, size_t size);

}  // namespace zibol::fuzz
