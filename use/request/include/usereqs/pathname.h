// The directory of a RERID Avod process's trace files.
#pragma once

// The log directory of the instance as the daemon gives it, ending with "/",
// into buffer (256 bytes); an empty text when the daemon gives none. 0.
int get_path_name(char* buffer);
