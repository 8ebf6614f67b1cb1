// The library's access to the main message catalogue "msgcatmain".
#pragma once

// Message number with the first count (0 to 5) texts of inserts filled in,
// into buffer (800 bytes). When the catalogue cannot be opened the buffer
// says so, and the next call tries again. 0.
int get_msg9(int number, const char* const* inserts, int count, char* buffer);
