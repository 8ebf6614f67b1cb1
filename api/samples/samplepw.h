// The password with which the API samples attach as the user "SAMPLE": a
// setting of the samples, so that no installation depends on a known one.
#pragma once

namespace apisampl {

// The setting that holds the sample password.
inline constexpr const char* kPasswordSetting = "QRX_SAMPLE_PASSWORD";

// The sample password: the setting's value, or the shipped default while it
// is unset or empty, in which case usingDefault is set.
const char* samplePassword(bool* usingDefault);

// The warning a sample prints (and logs after its attach) while the default is used.
inline constexpr const char* kDefaultPasswordWarning =
    "Warning: QRX_SAMPLE_PASSWORD is not set; the shipped sample password is used.";

}  // namespace apisampl
