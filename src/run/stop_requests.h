// How the programs meet signals and console events. Output that nobody reads any more and
// a terminal that went away never end a run. A stop request (SIGINT, SIGTERM; Ctrl-C,
// Ctrl-Break on Windows) is counted; for `program` and the wizard the first one ends the run
// at its next frame boundary through the engine's interruption request, and a front end of
// several runs decides what each request means. A console that closes, or a session that
// ends, during a run waits until the run has logged how it ended. Also the process-wide
// start-up settings every platform wants before any work.
#pragma once

#include <cstdint>

void PrepareProcess();

struct StopRequestOptions {
    bool interruptRun = false;  // the first request asks the engine's run to end
    bool hangUpStops = false;   // a terminal's hang-up is a request too (an unseen station
                                // must not keep running and compete with the next one)
};

// From here on stop requests are counted instead of ending the process. Requests that
// came while they were held (a child just started) are taken now.
void CatchStopRequests(const StopRequestOptions& options);

int StopRequestCount();

// A request to open the record again after a rotation moved it (SIGUSR1; Windows has no
// such request). Counted, and woken up for as a stop request is; never a stop.
void CatchReopenRequests();
int ReopenRequestCount();

// What asked first ("SIGINT", "Ctrl-C", ...), or "" when nothing did.
const char* FirstStopName();

// Readable (POSIX: a descriptor) or signalled (Windows: an event) after every request.
intptr_t StopWakeHandle();
void ClearStopWake();

// Around starting a child: a request that comes meanwhile waits, and the child starts
// with requests held until it catches them itself, so none is lost or kills it early.
void HoldStopRequests();
void ReleaseStopRequests();

// Passes the first request on to a child that runs in a group of its own, in the form
// the child counts as one: the same signal on POSIX, Ctrl-Break on Windows.
bool PassStopRequestOn(intptr_t process);
