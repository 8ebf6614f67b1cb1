// CopyFixedText: a text into a fixed-size field of a record or a screen. The
// field takes what fits and is always terminated, as the system's records and
// dialogs expect; a longer text is cut, never an error.
#pragma once

#include <cstddef>
#include <string_view>

// Copies at most size - 1 bytes of text into to and terminates it; nothing
// when size is 0. Bytes behind the terminator are left as they are.
inline void CopyFixedText(char* to, std::size_t size, std::string_view text) {
    if (size == 0) return;
    const std::size_t n = text.copy(to, size - 1);
    to[n] = '\0';
}
