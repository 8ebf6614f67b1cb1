// The password with which the API samples attach as the user "SAMPLE": a
// setting of the samples, or a file of the installation that the operator
// writes; the programs hold none of their own.
#pragma once

#include <string>

namespace apisampl {

// The setting that holds the sample password.
inline constexpr const char* kPasswordSetting = "QRX_SAMPLE_PASSWORD";
// The installation's file of the sample password (its first line), below QRX_PATH.
inline constexpr const char* kPasswordFile = "samples/api/sample.pw";

// The sample password: the setting's value, else the first line of the
// installation's file when that is a regular file out of other users' reach.
// False when neither gives one.
bool samplePassword(std::string* password);

// The line a sample prints when it has no password, and then does not attach.
inline constexpr const char* kNoPasswordRefusal =
    "No sample password: set QRX_SAMPLE_PASSWORD or write it into $QRX_PATH/samples/api/sample.pw (no access for "
    "others); the sample does not attach.";

}  // namespace apisampl
