// slengine: the protocol engine of the RERID Avod, started by the message
// process; it takes no arguments.
#include "engine.h"

int main() { return fjkEngineMain(); }
