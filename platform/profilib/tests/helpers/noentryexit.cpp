// A library without the user-exit entry point, for the loader's tests.
extern "C" int SomethingElse() { return 7; }
