// A user exit for the loader's tests: its entry point answers 42.
extern "C" int QRXInitUserExit() { return 42; }
