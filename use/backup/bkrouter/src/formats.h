// The writers and readers of the format libraries as the router calls them.
#pragma once

#include <cstdint>

#include "bkhostfm/bkhostfm.h"
#include "bkswiftf/bkswiftf.h"
#include "bksystmf/bksystmf.h"
#include "bkutilty/backrest.h"


