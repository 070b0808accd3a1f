// The one wait loop of the front ends of several runs: the several-port run (a fixed
// list of ports) and the station (the bridges as they come and go). The loop waits; the
// front end decides what to start, stop and show.
#pragma once

#include <string>
#include <vector>

#include "bridge_monitor.h"
#include "child_runs.h"

class MultiRun {
  public:
    virtual ~MultiRun() = default;
    virtual void OnPresent(const std::vector<BridgeInfo>& ports) = 0;
    virtual void OnPortEvent(const BridgeEvent& event) = 0;
    virtual void OnChildEvent(const ChildEvent& event) = 0;
    // The count of stop requests so far, when it grows.
    virtual void OnStopRequest(int count) = 0;
    // A request to open the record again (after a rotation), once however many came.
    virtual void OnReopenRequest() {}
    // After every wake-up: the time to look again at what waits (-1: only on events).
    virtual int OnWake() { return -1; }
    // A socket to wait on as well (the database's); none by default.
    virtual SocketWait Socket() const { return {}; }
    virtual void OnSocketReady() {}
    virtual bool Finished() const = 0;      // nothing more is taken
    virtual bool WatchesPorts() const = 0;  // arrivals and departures still matter
};

// Feeds `front` until it is finished and every child has ended.
void RunUntilFinished(MultiRun& front, BridgeMonitor& source, ChildRuns& children);

// The ports a command line named, as a source that never changes.
class FixedPorts : public BridgeMonitor {
  public:
    explicit FixedPorts(const std::vector<std::string>& ports);
    std::vector<BridgeInfo> Present() override { return m_ports; }
    int WaitDescriptor() const override { return -1; }
    int PollIntervalMs() const override { return -1; }
    std::vector<BridgeEvent> TakeEvents() override { return {}; }

  private:
    std::vector<BridgeInfo> m_ports;
};
