// The bilateral key exchange commands of the host (within the library): the
// six MT 999 commands whose field 20 begins with "BKE ".
#pragma once

#include <cstdint>

// The answer area of a command.
constexpr int BKE_ANSWER_SIZE = 1494;

// Carries out the command of the text (length characters, in a buffer of at
// least BKE_ANSWER_SIZE bytes) and copies the answer over it: 0 done or
// unchanged, 8 when the answer carries return code "08". answerLength gets
// the answer's length (up to its "-}").
int16_t tpz_bke_command(char* text, int length, int* answerLength);
