// A wait or an interval in milliseconds that an environment setting may set
// instead of the program's own value: test instances shorten the waits their
// tests would otherwise spend on the wall clock.
#pragma once

// The value of the setting name when it is a whole number from least to most;
// fallback when it is unset, empty, not a number or outside that range.
long SettingMs(const char* name, long least, long most, long fallback);

// A setting that only tests set (a point at which a program stops for its
// test): null when unset or empty. The start guard of a set-id program removes
// it from the environment of any caller outside the service group, so an
// operator's run never sees it.
const char* TestSetting(const char* name);
