// The entries of the layers that the engine's program links but that do no
// work yet: the association layer, the LT control, application control and
// FIN layers. Each takes its call and leaves the
// engine's state as an idle layer would: no association, no LT, no expiry
// time.
#include "slengine/fjklayer.h"

int FJKNAI00(FJKNAIPA*) { return 0; }

int FJKNAIS0(FJKTSIQE*) { return 0; }

int FJKNLTCK(fjklcall_s*) { return 0; }

int FJKNAPCK(fjklcall_s*) { return 0; }

int FJKNFIN(fjklcall_s*) { return 0; }

int fjkExpiryTimes(fjkcbtcb_s*, fjkexpiry_s*, int) { return 0; }
