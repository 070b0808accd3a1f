// Bridge arrivals on Windows: a console program gets no device-arrival messages without
// a window, so the bridge lookup the port page uses is asked again at a short interval
// and compared with what it said before.
#include <algorithm>
#include <map>

#include "bridge_monitor.h"
#include "port_discovery.h"
#include "windows_ports.h"

namespace {

constexpr int kPollMs = 250;  // an arrival is seen within a quarter of a second

class PolledBridgeMonitor : public BridgeMonitor {
  public:
    explicit PolledBridgeMonitor(std::string description) : m_description(std::move(description)) {}

    std::vector<BridgeInfo> Present() override {
        std::vector<BridgeInfo> bridges = Look();
        m_known.clear();
        for (const BridgeInfo& b : bridges) m_known[b.port] = b;
        return bridges;
    }

    int WaitDescriptor() const override { return -1; }
    int PollIntervalMs() const override { return kPollMs; }

    std::vector<BridgeEvent> TakeEvents() override {
        std::vector<BridgeEvent> events;
        std::map<std::string, BridgeInfo> now;
        for (const BridgeInfo& b : Look()) now[b.port] = b;
        for (const auto& [port, bridge] : m_known)
            if (!now.count(port)) events.push_back({BridgeEvent::kGone, bridge});
        for (const auto& [port, bridge] : now)
            if (!m_known.count(port)) events.push_back({BridgeEvent::kArrived, bridge});
        m_known = std::move(now);
        return events;
    }

  private:
    std::vector<BridgeInfo> Look() const {
        std::vector<BridgeInfo> bridges;
        for (const BridgeIdentity& found : FindBridgeIdentities(m_description))
            bridges.push_back({found.port, found.serial, found.usbLocation});
        return bridges;
    }

    std::string m_description;
    std::map<std::string, BridgeInfo> m_known;  // by port
};

}  // namespace

std::unique_ptr<BridgeMonitor> OpenBridgeMonitor(const std::string& description, std::string*) {
    return std::make_unique<PolledBridgeMonitor>(description);
}
