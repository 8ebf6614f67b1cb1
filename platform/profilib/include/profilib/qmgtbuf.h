// The queue request buffer belongs to queue management; the header-number
// service of this library works on its key and text fields.
#pragma once

#include "qmanager/qmgtbuf.h"
