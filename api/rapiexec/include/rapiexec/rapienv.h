// What of the process environment a remote API server may write into its
// conversation log: the instance's variables and the locale, never one whose
// name says it holds a secret.
#pragma once

// True when the "NAME=value" entry may be logged.
bool RapiLoggedVariable(const char* entry);
