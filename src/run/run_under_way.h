// Whether a programming run is under way, for what cannot wait for the front end: a stop
// request that ends the process once it is answered waits for the run's last lines first,
// and a request outside a run may end the program at once.
#pragma once

#include <chrono>

// RunProgram holds one from the start of the engine's run until the log has its trailer.
class RunUnderWay {
  public:
    RunUnderWay();
    ~RunUnderWay();
    RunUnderWay(const RunUnderWay&) = delete;
    RunUnderWay& operator=(const RunUnderWay&) = delete;
};

bool RunIsUnderWay();

// Waits until no run is under way, at most `limit`; false when one still is.
bool WaitUntilNoRunUnderWay(std::chrono::milliseconds limit);
