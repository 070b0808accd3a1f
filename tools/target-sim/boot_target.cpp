/*
 * Turns modem-line changes and host bytes into the reset and boot behaviour of a simulated chip,
 * driven by one state variable. OnModemLines enters reset and picks the boot program or the kernel
 * when it ends; OnHostBytes then feeds the boot steps or m_kernel. A finished transfer hands the
 * line to that same m_kernel object, so the flash erased during boot is the flash programmed
 * later.
 */
#include "boot_target.h"

#include <cstdlib>

#include "protocol.h"

namespace p = protocol;

BootTarget::BootTarget(BootTargetConfig config)
    : m_faults(config.faults), m_kernel(std::move(config.kernel)) {}

int32_t BootTarget::BitRate() const {
    return m_state == State::Kernel ? m_kernel.BitRate() : 9600;
}

void BootTarget::OnModemLines(bool dtr, bool rts, uint64_t hostBytesSoFar,
                              std::vector<TargetOutput>&) {
    m_changes.push_back({dtr, rts, hostBytesSoFar, std::chrono::steady_clock::now()});
    // Needs the old m_rts, so it comes before the assignments below. Only RTS falling ends a
    // reset: a DTR change while RTS is already low is recorded but leaves the state alone.
    bool released = m_rts && !rts;
    m_dtr = dtr;
    m_rts = rts;
    if (rts) {
        m_state = State::InReset;  // held in reset while RTS is asserted
        return;
    }
    if (!released) return;
    // The DTR level at the moment the reset ends picks the mode.
    if (m_dtr) {
        m_state = State::Sync;
        m_syncBytes = 0;
        ++m_bootEntries;
    } else {
        m_state = State::Kernel;
        m_kernel.Restart();
        ++m_userStarts;
    }
}

void BootTarget::OnHostBytes(const uint8_t* data, size_t count, std::vector<TargetOutput>& out) {
    if (m_state == State::Kernel) return m_kernel.OnHostBytes(data, count, out);
    for (size_t i = 0; i < count; ++i) {
        // A byte can finish the transfer in mid-buffer; the ones after it already belong to the
        // kernel.
        if (m_state == State::Kernel) return m_kernel.OnHostBytes(data + i, count - i, out);
        OnBootByte(data[i], out);
    }
}

void BootTarget::Reply(const std::optional<uint8_t>& reply, std::vector<TargetOutput>& out) {
    if (reply) out.push_back({{*reply}});
}

void BootTarget::OnBootByte(uint8_t byte, std::vector<TargetOutput>& out) {
    switch (m_state) {
        // Other bytes are skipped without clearing the count. With syncAfter at 8, seven matching
        // bytes get no answer and the eighth does.
        case State::Sync:
            // The boot program measures the bit rate on a run of 0x00 bytes.
            if (byte != p::kBootSync || ++m_syncBytes < m_faults.syncAfter) return;
            Reply(m_faults.syncReply, out);
            m_state = m_faults.syncReply ? State::AwaitStart : State::Dead;
            return;
        case State::AwaitStart:
            if (byte != p::kBootStart) return;  // 0x00 bytes still on their way
            m_kernel.EraseAll();
            Reply(m_faults.startReply, out);
            // An empty optional is unequal to any value, so a missing reply ends in Dead just as a
            // wrong one does; only a reset leads out.
            m_state = m_faults.startReply == p::kBootAccepted ? State::Transfer : State::Dead;
            m_transferIndex = 0;
            m_transferSize = 0;
            m_microKernel.clear();
            return;
        case State::Transfer: return OnTransferByte(byte, out);
        default: return;  // in reset, or the boot program gave up
    }
}

void BootTarget::OnTransferByte(uint8_t byte, std::vector<TargetOutput>& out) {
    int index = m_transferIndex++;
    bool echoed = m_faults.echoStopAt < 0 || index < m_faults.echoStopAt;
    if (echoed) {
        uint8_t echo = index == m_faults.echoWrongAt ? m_faults.echoWrongValue : byte;
        out.push_back({{echo}, m_faults.echoDelayMs});
    }
    // Bytes 0 and 1 are the size, high byte first: 0x01 0x00 announces 256 bytes, which arrive as
    // indexes 2 to 257. A size of 0 completes on byte 1.
    if (index < 2) {
        m_transferSize = m_transferSize << 8 | byte;
        // With a high byte of 0 the size is still 0 here, and the check below would end the
        // transfer before the low byte came.
        if (index == 0) return;
    } else {
        m_microKernel.push_back(byte);
    }
    if (m_microKernel.size() < m_transferSize) return;
    // The micro-kernel runs now and answers the command protocol over the erased flash.
    if (m_faults.finalReply) out.push_back({{*m_faults.finalReply}, m_faults.echoDelayMs});
    m_state = m_faults.finalReply == p::kBootAccepted ? State::Kernel : State::Dead;
    m_kernel.Restart();
}

// When it returns false, *f is unchanged, because each value is parsed completely before it is
// stored.
bool ParseBootFault(const std::string& text, BootFaults* f) {
    size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    std::string key = text.substr(0, eq), value = text.substr(eq + 1);
    auto number = [](const std::string& v, int base, long* out) {
        char* end = nullptr;
        *out = std::strtol(v.c_str(), &end, base);
        // strtol must use up the whole text, so "12x" and an empty value are refused.
        return !v.empty() && *end == '\0';
    };
    auto reply = [&](std::optional<uint8_t>* r) {
        long v;
        if (value == "none") return r->reset(), true;
        if (!number(value, 16, &v) || v < 0 || v > 255) return false;
        *r = static_cast<uint8_t>(v);
        return true;
    };
    long v = 0;
    if (key == "sync") return reply(&f->syncReply);
    if (key == "start") return reply(&f->startReply);
    if (key == "final") return reply(&f->finalReply);
    if (key == "echo-wrong") {
        size_t colon = value.find(':');
        long at, wrong;
        if (colon == std::string::npos || !number(value.substr(0, colon), 10, &at) ||
            !number(value.substr(colon + 1), 16, &wrong))
            return false;
        f->echoWrongAt = static_cast<int>(at);
        f->echoWrongValue = static_cast<uint8_t>(wrong);
        return true;
    }
    if (!number(value, 10, &v) || v < 0) return false;
    if (key == "sync-after") f->syncAfter = static_cast<int>(v);
    else if (key == "echo-stop") f->echoStopAt = static_cast<int>(v);
    else if (key == "echo-ms") f->echoDelayMs = static_cast<int>(v);
    else return false;
    return true;
}
