/*
 * Waits in one place for children, port changes, a socket and time limits, and passes what
 * happened to the front end as calls. RunUntilFinished reports the ports already present, then in
 * each round delivers new stop and reopen requests before it decides whether to return.
 */
#include "multi_run.h"

#include <algorithm>

#include "stop_requests.h"

namespace {

// The sooner of two time limits, -1 being none.
int Sooner(int a, int b) {
    // A plain std::min would let -1 win over 500, so "none" is sorted out first.
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

}  // namespace

void RunUntilFinished(MultiRun& front, BridgeMonitor& source, ChildRuns& children) {
    front.OnPresent(source.Present());
    int stopsSeen = 0, reopensSeen = 0;
    for (;;) {
        if (int stops = StopRequestCount(); stops != stopsSeen) {
            stopsSeen = stops;
            front.OnStopRequest(stops);
        }
        if (int reopens = ReopenRequestCount(); reopens != reopensSeen) {
            reopensSeen = reopens;
            front.OnReopenRequest();
        }
        if (front.Finished() && children.Empty()) return;
        int wakeAfter = front.OnWake();
        bool watching = front.WatchesPorts();
        int sourceWait = watching ? source.WaitDescriptor() : -1;
        // Polling matters only for a watched source without a descriptor: wake 200 and poll 500
        // give 200, wake -1 gives 500.
        int limit = Sooner(wakeAfter, watching && sourceWait < 0 ? source.PollIntervalMs() : -1);
        SocketWait socket = front.Socket();
        for (const ChildEvent& event : children.Wait(sourceWait, limit, &socket))
            front.OnChildEvent(event);
        if (socket.ready) front.OnSocketReady();
        if (watching)
            for (const BridgeEvent& event : source.TakeEvents()) front.OnPortEvent(event);
    }
}

FixedPorts::FixedPorts(const std::vector<std::string>& ports) {
    for (const std::string& port : ports) m_ports.push_back({port, "", ""});
}
