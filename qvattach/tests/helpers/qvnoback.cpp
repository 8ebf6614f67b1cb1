// A Vexline library that lacks QVBACK.
extern "C" void QVCMIT(int, int* cc, int* rc) { *cc = 2, *rc = 0; }
