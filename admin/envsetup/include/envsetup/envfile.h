// The stored environment's text: KEY=value lines, and values of entries
// separated by ";".
#pragma once

#include <string>
#include <vector>

// The index of the line that sets name ("name=..."), or -1.
long EnvFindLine(const std::vector<std::string>& lines, const std::string& name);

// text without its whole entries equal to entry (compared in any case): an
// entry counts where it starts the text or follows a ";" and ends the text or
// is followed by one. The text before a removed entry stays; of what follows,
// a ";" is left out while the new text is empty or already ends with one.
std::string EnvRemoveEntry(std::string text, const std::string& entry);
