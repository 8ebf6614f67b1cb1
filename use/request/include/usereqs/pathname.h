// The directory of a RERID Avod process's trace files.
#pragma once

// The log directory of the instance as the daemon gives it, ending with "/",
// into buffer (256 bytes); an empty text when the daemon gives none. 0.
int get_path_name(char* buffer);

// The directory text dir with one "/" at its end (added only when missing)
// into buffer (256 bytes); empty for a null or empty dir. 0.
int tpz_dir_name(const char* dir, char* buffer);
