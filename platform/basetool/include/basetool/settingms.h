// A wait or an interval in milliseconds that an environment setting may set
// instead of the program's own value: test instances shorten the waits their
// tests would otherwise spend on the wall clock.
#pragma once

// The value of the setting name when it is a whole number from least to most;
// fallback when it is unset, empty, not a number or outside that range.
long SettingMs(const char* name, long least, long most, long fallback);
