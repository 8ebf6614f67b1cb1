// The source of the test programs' precompiled header (its headers are listed
// in testsupport/CMakeLists.txt); it defines nothing.
