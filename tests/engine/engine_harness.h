// An engine run against the simulated target over a real pseudo-terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "kernel_target.h"
#include "program_run.h"
#include "pty_server.h"
#include "temp_dir.h"

struct Message {
    int percent;
    int level;
    int item;
    std::string text;
    bool operator==(const Message&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Message& m) {
    return os << "{" << m.percent << ", " << m.level << ", " << m.item << ", \"" << m.text << "\"}";
}

// The bytes of a frame followed by the checksum that brings their sum to 0.
inline std::vector<uint8_t> Summed(std::vector<uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    bytes.push_back(static_cast<uint8_t>(-sum));
    return bytes;
}

inline void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Two erase blocks, 256 bytes and 1 KiB, and the one device the page selects.
inline KernelTargetConfig SmallTarget() {
    KernelTargetConfig c;
    c.blocks = {{0x000, 0x0FF}, {0x100, 0x4FF}};
    return c;
}

const std::vector<uint8_t> kMainKernel = {0xA1, 0xA2, 0xA3};
const std::vector<uint8_t> kEraseModule = {0xB1, 0xB2};
const std::vector<uint8_t> kWriteModule = {0xC1};

class EngineRun {
  public:
    // `paced`: the line takes as long as a real one at the target's bit rate.
    explicit EngineRun(KernelTargetConfig config = SmallTarget(), bool paced = false)
        : m_server(std::make_unique<KernelTarget>(std::move(config)), paced),
          m_page(m_dir.Folder()) {
        m_server.Start();
        m_page.SetPortName(m_server.SlavePath());
        mainKernelPath = m_dir.Write("Genm2329.cde", kMainKernel);
        eraseModulePath = m_dir.Write("Gene2329.cde", kEraseModule);
        writeModulePath = m_dir.Write("Genw2329.cde", kWriteModule);
        params = m_page.Params();  // the program page's run; tests change fields of the copy
    }

    bool Program(const std::vector<uint8_t>& image) {
        messages.clear();
        return ProgramTarget(&params, image.data(), static_cast<int32_t>(image.size()), &Record,
                             this);
    }

    // The host's bytes once at least `count` of them have come (bounded wait).
    std::vector<uint8_t> HostBytes(size_t count = 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<uint8_t> bytes = m_server.HostBytes();
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            bytes = m_server.HostBytes();
        }
        return bytes;
    }

    std::vector<uint8_t> Flash() {
        return m_server.Inspect(
            [](TargetSide& s, auto&) { return static_cast<KernelTarget&>(s).Flash(); });
    }

    std::vector<int> Levels() const {
        std::vector<int> levels;
        for (auto& m : messages) levels.push_back(m.level);
        return levels;
    }

    // The one error of a failed run: exactly one level-0 message, and the last.
    std::string OnlyError() const {
        int errors = 0;
        for (auto& m : messages) errors += m.level == 0;
        if (errors != 1 || messages.back().level != 0) return "<not exactly one final error>";
        return messages.back().text;
    }

    // Replaces the content of a module file.
    void WriteModule(const std::string& path, const std::vector<uint8_t>& bytes) {
        m_dir.Write(path.substr(path.rfind('/') + 1), bytes);
    }

    ProgramParams params;
    std::string mainKernelPath, eraseModulePath, writeModulePath;
    std::vector<Message> messages;
    std::string abortAt;  // the callback asks for an abort when it sees this text
    std::function<void(const Message&)> onMessage;  // called for each message as it comes

  private:
    static int Record(void* context, int32_t percent, int32_t level, int32_t item, const char* text,
                      uint8_t* abortRequested) {
        auto* run = static_cast<EngineRun*>(context);
        run->messages.push_back({percent, level, item, text});
        if (run->onMessage) run->onMessage(run->messages.back());
        if (!run->abortAt.empty() && run->abortAt == text) *abortRequested = 1;
        return 0;
    }

    TempDir m_dir;
    PtyServer m_server;
    FixedProgramParams m_page;
};
