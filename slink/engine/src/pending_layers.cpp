// The entries of the layers that the engine's program links but that do no
// work yet: the LT control and application control layers. Each takes its
// call and leaves the engine's state as an idle layer would: no LT, no
// application, so no association of theirs and no FIN session either.
#include "slengine/fjklayer.h"
#include "slengine/fjkupper.h"

int FJKNLTCK(fjklcall_s*) { return 0; }

int FJKNAPCK(fjklcall_s*) { return 0; }

int FJKNLTCC(FJKLCPL* call) {
    call->rc = 0;
    return 0;
}

int FJKNAPCC(FJKACPL* call) {
    call->rc = 0;
    return 0;
}

int FJKNAPCA(FJKAAPL* call) {
    call->rc = 0;
    return 0;
}
