// The spin steps of printopr's refresh interval (see interval.h).
#include "interval.h"

long autpNextInterval(long value, bool up) {
    if (up) {
        long next = value < 60 ? value + 1 : value + 10;
        return next >= 1000 ? 0 : next;
    }
    long next = value <= 60 ? value - 1 : value - 10;
    return next < 0 ? 990 : next;
}
