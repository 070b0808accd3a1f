// The children of a front end of several runs: one `veldrane-flash program` per port,
// each in a process group (on Windows also the children's job) of its own, so that only
// its parent decides when its run is to stop. Its stdout is a pipe to us; its stdin a
// pipe on which the parent confirms that the child's outcome is in safe keeping.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ChildEvent {
    enum Kind { kOutput, kEnded };
    Kind kind = kOutput;
    int id = 0;
    std::string bytes;    // kOutput: what it wrote
    int exitStatus = -1;  // kEnded: its exit status, -1 when it did not exit by itself
    std::string ended;    // kEnded without an exit status: "killed by signal 9"
};

// A socket waited on with the children (the database's): for reading, or for writing too;
// `ready` says after the wait whether it was.
struct SocketWait {
    intptr_t socket = -1;
    bool forWriting = false;
    bool ready = false;
};

class ChildRuns {
  public:
    ChildRuns();
    ~ChildRuns();  // the children are left to end their runs: a run is never cut
    ChildRuns(const ChildRuns&) = delete;
    ChildRuns& operator=(const ChildRuns&) = delete;

    // Starts this program with `args` (argv[0] first) as child `id`; false when it could
    // not be started.
    bool Start(int id, const std::vector<std::string>& args);
    // Passes the first stop request on to child `id`: it ends its run at the next frame.
    void Stop(int id);
    // Tells child `id` that its outcome is kept (one byte on its stdin, then closed).
    void Confirm(int id);
    bool Empty() const;

    // Waits until a child writes or ends, a stop request comes, `sourceWait` (a
    // descriptor, -1 for none) becomes readable, `socket` becomes ready or `timeoutMs`
    // pass (-1: no limit), and returns what the children did, in the order they did it.
    std::vector<ChildEvent> Wait(intptr_t sourceWait, int timeoutMs, SocketWait* socket = nullptr);

  private:
    struct Platform;
    std::unique_ptr<Platform> m;
};
