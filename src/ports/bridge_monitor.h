// The printer's USB bridges as they come and go: those attached now, then every arrival
// and departure as the system reports it. The factory station waits on this.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct BridgeInfo {
    std::string port;         // the bridge's port name
    std::string serial;       // its USB serial number; "" where the system does not tell
    std::string usbLocation;  // where it is plugged in ("1-2.3"); "" where unknown
};

struct BridgeEvent {
    enum Kind { kArrived, kGone };
    Kind kind = kArrived;
    BridgeInfo bridge;
};

class BridgeMonitor {
  public:
    virtual ~BridgeMonitor() = default;

    // The bridges attached now, in port order. Watching starts before this is asked, so
    // a bridge plugged in meanwhile is here or comes as an event, never lost.
    virtual std::vector<BridgeInfo> Present() = 0;

    // What to wait on: a descriptor that becomes readable when events are pending, or -1
    // where the system gives none and TakeEvents must be asked every PollIntervalMs().
    virtual int WaitDescriptor() const = 0;
    virtual int PollIntervalMs() const = 0;

    // The arrivals and departures since the last call (or since Present), without waiting.
    virtual std::vector<BridgeEvent> TakeEvents() = 0;
};

// Watches bridges whose product description equals `description` byte for byte; null
// when arrivals cannot be watched here, with the reason in `why`.
std::unique_ptr<BridgeMonitor> OpenBridgeMonitor(const std::string& description,
                                                 std::string* why);
