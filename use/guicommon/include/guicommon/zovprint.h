// The work and chosen files of the ZOV programs' printouts: the user's home
// directory, the numbered work file there, and the joining of a chosen
// directory and file name.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

// The product's edition title at the head of a printout.
inline constexpr char kZovEditionTitle[] = "ZIBOL";

// The home directory of the signed-on user, ending with "/"; empty when the
// account has none.
std::string zov_print_home();
// A chosen directory and file name joined with "/".
std::string zov_print_join(const std::string& dir, const std::string& name);
// Creates the first numbered work file home + n (n = 1 .. 298) that does not
// exist yet, exclusively, so that a file of the user is never emptied; mode
// the permissions. The open file and its path in *path, or null.
std::FILE* zov_print_work_file(const std::string& home, mode_t mode, std::string* path);
// Creates a new work file of a unique name in home (mkstemp: mode 0600, never
// an existing file, no link followed). The open file and its path in *path,
// or null when home is empty or no file can be made there.
std::FILE* zov_print_private_file(const std::string& home, std::string* path);
// Opens the chosen path for writing with mode for a new file (an existing
// file is replaced): the file or null.
std::FILE* zov_print_open_chosen(const std::string& path, mode_t mode);
// Writes the text as it stands: false when the write failed.
bool zov_print_text(std::FILE* file, const char* text);
