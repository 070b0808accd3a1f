/*
 * Sets up two throwaway endpoints for spooler tests, each on a unix socket inside its own
 * temporary folder. For the first, a configuration and queue list are written to the folder, a
 * cupsd child is started on them, and the constructor polls the socket until a connection
 * succeeds, so callers get a scheduler that already listens. The second only binds and listens.
 * The folder is created before the socket path is built from it and removed after the destructor
 * body has run.
 */
#include "private_cupsd.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// The length check keeps one byte for the terminator, which comes from the zeroed struct because
// `copy` adds none. With Linux's 108-byte `sun_path`, a 107-character path passes and 108 throws.
sockaddr_un UnixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    path.copy(address.sun_path, path.size());
    return address;
}

// Connecting proves more than finding the socket file would: the file appears at bind, but
// connections are refused until the server listens.
bool CanConnect(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = UnixAddress(path);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

std::string PrintersConf(const std::vector<TestQueue>& queues) {
    std::string text;
    for (const auto& queue : queues)
        text += "<Printer " + queue.name + ">\n" +
                (queue.info.empty() ? "" : "Info " + queue.info + "\n") + "DeviceURI " +
                queue.deviceUri + "\nState Idle\nAccepting Yes\n</Printer>\n";
    return text;
}

void WriteConfiguration(const std::string& dir, const std::string& socket,
                        const std::vector<TestQueue>& queues) {
    // cups-files.conf below names these folders, so they are made before the scheduler starts.
    for (const char* sub : {"spool", "cache", "state", "log", "tmp"})
        std::filesystem::create_directory(dir + "/" + sub);
    WriteFile(dir + "/cupsd.conf", "Listen " + socket +
                                       "\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                       "LogLevel warn\n<Location />\nOrder allow,deny\nAllow all\n"
                                       "</Location>\n");
    // Every path inside the folder, so the machine's own spooler is never touched.
    WriteFile(dir + "/cups-files.conf",
              "ServerRoot " + dir + "\nRequestRoot " + dir + "/spool\nCacheDir " + dir +
                  "/cache\nStateDir " + dir + "/state\nTempDir " + dir + "/tmp\nErrorLog " + dir +
                  "/log/error_log\nAccessLog " + dir + "/log/access_log\nPageLog " + dir +
                  "/log/page_log\nPrintcap " + dir +
                  "/printcap\nSandboxing Relaxed\nFatalErrors none\n");
    WriteFile(dir + "/printers.conf", PrintersConf(queues));
}

}  // namespace

TempFolder::TempFolder() {
    // A writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/veldrane-ports.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

PrivateCupsd::PrivateCupsd(const std::vector<TestQueue>& queues)
    : m_socket(m_folder.path() + "/cups.sock") {
    const std::string& dir = m_folder.path();
    WriteConfiguration(dir, m_socket, queues);
    std::string conf = dir + "/cupsd.conf", files = dir + "/cups-files.conf";
    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    // `-f` keeps cupsd in the foreground, so `m_pid` is the scheduler itself and the later signals
    // and waits reach it.
    if (m_pid == 0) {
        // The scheduler runs outside the device mock and the sanitizer's options.
        char* const argv[] = {const_cast<char*>("cupsd"),
                              const_cast<char*>("-f"),
                              const_cast<char*>("-c"),
                              conf.data(),
                              const_cast<char*>("-s"),
                              files.data(),
                              nullptr};
        char* const envp[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
        execve("/usr/sbin/cupsd", argv, envp);
        // If the exec fails, the child leaves without running the test's exit handlers, and the
        // parent's next waitpid ends the wait early instead of after 20 seconds.
        _exit(127);
    }
    auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!CanConnect(m_socket)) {
        if (std::chrono::steady_clock::now() > giveUp ||
            waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            // Read before throwing: unwinding destroys `m_folder`, and the log with it.
            std::ifstream log(dir + "/log/error_log");
            throw std::runtime_error("cupsd did not come up:\n" +
                                     std::string(std::istreambuf_iterator<char>(log), {}));
        }
        std::this_thread::sleep_for(20ms);  // polling for the socket, not waiting out a state
    }
}

PrivateCupsd::~PrivateCupsd() {
    kill(m_pid, SIGTERM);
    auto giveUp = std::chrono::steady_clock::now() + 10s;
    // Zero means still running. The child is reaped here, before `m_folder` is removed, so cupsd
    // is not writing into a folder being deleted.
    while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
}

SilentServer::SilentServer() : m_socket(m_folder.path() + "/cups.sock") {
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = UnixAddress(m_socket);
    // Nothing calls accept: the kernel completes up to about 16 waiting connections from the
    // backlog, so a client connects and then gets no reply.
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_fd, 16) != 0)
        throw std::runtime_error("cannot listen on " + m_socket);
}

SilentServer::~SilentServer() {
    close(m_fd);
}
