// The header rules of the API's message checks (used by the message changes).
#pragma once

#include <string>

namespace applapi {

// The SWIFT header rules on a message text: null when it passes, else the
// name of the first element that fails ("Basic Header Identifier" ...).
const char* fncCheckSwiftHead(const std::string& text);

// The header check by the network type of the session's current message,
// with a diagnosis record of a violation under function: 0 passed, 1 SWIFT
// header violation, 2 telex header violation, -1 network type unknown.
int API_check_head(const char* function);

}  // namespace applapi
