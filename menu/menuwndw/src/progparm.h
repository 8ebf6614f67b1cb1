// The program parameter of the main menu: "/PROGRAMPARM=(" or "-PROGRAMPARM=("
// (any case) followed by a program name, a comma, extra arguments and ")".
#pragma once

#include <cstddef>

// From the menu's argument text: the designated program (the text before the
// first comma, when the comma is not the first character) and its extra
// arguments (the text between that comma and the next ")", when at least one
// character stands between them). Both are empty when not given. A "-" form
// found after a "/" form takes its place.
void MenuParseProgramParm(const char* arguments, char* program, size_t programSize, char* extra, size_t extraSize);
