// The protocol engine's program: start-up, start-up wait, event loop and end.
#pragma once

// Runs the engine; its exit code (0, or 12 when it cannot sign on).
int fjkEngineMain();
