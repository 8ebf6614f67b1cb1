// Linked into the sanitizer tests of the sanitizer build only. There every
// library is instrumented too, so each global of the sources that such a test
// compiles itself is registered twice, once in the test and once in the
// library it links, which is how these tests are made.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }
