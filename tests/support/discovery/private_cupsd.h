// Spoolers for discovery tests: a private cupsd on its own unix socket, and a
// socket that takes connections but never answers.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct TestQueue {
    std::string name;
    std::string deviceUri;
    std::string info;  // the description; none when empty
};

// A temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

class PrivateCupsd {
  public:
    // Starts cupsd with `queues` already installed; throws when it does not come up.
    explicit PrivateCupsd(const std::vector<TestQueue>& queues);
    ~PrivateCupsd();  // stops it and waits for it
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;
    const std::string& socketPath() const { return m_socket; }

  private:
    TempFolder m_folder;
    std::string m_socket;
    pid_t m_pid = -1;
};

class SilentServer {
  public:
    SilentServer();  // listening; connections complete but nothing is ever read or sent
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    const std::string& socketPath() const { return m_socket; }

  private:
    TempFolder m_folder;
    std::string m_socket;
    int m_fd = -1;
};
