// How veldrane-flash meets signals and console events. Output that nobody reads any
// more and a terminal that went away never end a run; the first request to stop
// (SIGINT, SIGTERM; Ctrl-C, Ctrl-Break on Windows) ends it at its next frame boundary
// through the engine's interruption request. Also the process-wide start-up settings
// every platform wants before any work.
#pragma once

void PrepareProcess();

// From here on a stop request ends the run instead of the process (the program command;
// the others stop at once as usual).
void TurnStopRequestsIntoInterruptions();

// What asked the run to stop ("SIGINT", "Ctrl-C", ...), or "" when nothing did.
const char* InterruptionName();
