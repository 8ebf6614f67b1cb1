// The intake of one request buffer: the buffer arrives over the requester's
// pipe from another process, so nothing in it is taken on trust before the
// request is carried out.
#pragma once

#include <cstdint>

#include "qmanager/qmgtbuf.h"

// Makes every text field of buf end within its width (the last byte of each
// becomes 0, the message text's included) and puts requester, the name this
// processor serves, into buf's QMGTCA: a request acts only for the requester
// whose pipe it came through.
void q_take_request(QMGTBUF* buf, const char* requester);

// True for the requests that store the message text (PUT, MPUT, ROUTE and
// UPDATE); their text length is checked before they are carried out.
bool q_request_stores_text(uint16_t request);
