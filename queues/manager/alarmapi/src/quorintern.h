// Inside the alarm command API: the catalogue messages it logs.
#pragma once

enum : int {
    QUOR_MSG_RELEASE_FAILED = 1429,  // the segment could not be released
    QUOR_MSG_COMMAND_FAILED = 1432,  // a command through quor failed
};
