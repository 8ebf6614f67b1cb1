// A double of the API session for programs that compile the extension without
// the API: the three session queries answer what the program sets here.
#pragma once

#include <cstdint>

struct SessionDouble {
    int32_t up = 1;        // the daemon queues are open
    int32_t attached = 1;
    int32_t trace = 0;     // the API trace switch
};

extern SessionDouble sessionDouble;
