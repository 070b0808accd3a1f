// The station's trial bed: runs the station command given after "--" on a umockdev
// machine and takes requests on the FIFO CONTROL, one a line, each with a FIFO to answer on:
//   plug N [SIMULATOR OPTIONS]<TAB>REPLY   a simulated printer at USB location 1-N
//   unplug N<TAB>REPLY                     its bridge goes away, then its simulator
// Usage: try_station_bed CONTROL SIMULATOR -- STATION COMMAND...
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "device_testbed.h"
#include "port_selection.h"

namespace {

struct Printer {
    pid_t simulator = -1;
    std::string usbPort, tty, line;
};

// `stdoutFd` >= 0: a simulator, in a process group of its own so that the terminal's
// Ctrl-C, which is the station's, leaves the printers alone.
pid_t Start(const std::vector<std::string>& args, int stdoutFd) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        if (stdoutFd >= 0) {
            setpgid(0, 0);
            dup2(stdoutFd, STDOUT_FILENO);
        }
        execv(argv[0], argv.data());
        std::perror(argv[0]);
        _exit(127);
    }
    return pid;
}

// The simulator's first line names its pty; "" when it gave none within five seconds.
std::string StartSimulator(const std::string& sim, std::vector<std::string> options, pid_t* pid) {
    int out[2];
    if (pipe(out) != 0) return "";
    options.insert(options.begin(), sim);
    *pid = Start(options, out[1]);
    close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 5000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);  // it writes nothing more
    return line;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

class Bed {
  public:
    explicit Bed(std::string sim) : m_sim(std::move(sim)) {}
    ~Bed() {
        for (auto& [n, printer] : m_printers) Stop(printer.simulator);
    }

    std::string Handle(const std::string& request) {
        std::istringstream words(request);
        std::string verb;
        int n = 0;
        words >> verb >> n;
        if (!words || n < 1 || n > 99) return "expected: plug N [SIMULATOR OPTIONS] or unplug N";
        std::vector<std::string> options;
        for (std::string w; words >> w;) options.push_back(w);
        if (verb == "plug") return Plug(n, options);
        if (verb == "unplug" && options.empty()) return Unplug(n);
        return "expected: plug N [SIMULATOR OPTIONS] or unplug N";
    }

  private:
    std::string Plug(int n, const std::vector<std::string>& options) {
        if (m_printers.count(n)) return "printer " + std::to_string(n) + " is plugged in already";
        Printer p;
        p.usbPort = "1-" + std::to_string(n);
        p.tty = "ttyUSB" + std::to_string(n);
        p.line = StartSimulator(m_sim, options, &p.simulator);
        if (p.line.empty()) {
            Stop(p.simulator);
            return "the simulated printer did not start (its options?)";
        }
        char serial[16];
        std::snprintf(serial, sizeof serial, "TRY%04d", n);
        m_machine.PlugBridge(p.usbPort, kBridgeDescription, serial, p.tty, p.line);
        m_printers[n] = p;
        return "plugged in: printer " + std::to_string(n) + " (serial " + serial +
               ") at USB location " + p.usbPort + ", /dev/" + p.tty;
    }

    std::string Unplug(int n) {
        auto found = m_printers.find(n);
        if (found == m_printers.end()) return "printer " + std::to_string(n) + " is not plugged in";
        m_machine.UnplugBridge(found->second.usbPort, found->second.tty);
        Stop(found->second.simulator);
        m_printers.erase(found);
        return "unplugged: printer " + std::to_string(n);
    }

    std::string m_sim;
    DeviceTestbed m_machine;
    std::map<int, Printer> m_printers;
};

void Answer(const std::string& request, Bed& bed) {
    size_t tab = request.find('\t');
    if (tab == std::string::npos) return;
    std::string text = bed.Handle(request.substr(0, tab)) + "\n";
    int reply = open(request.substr(tab + 1).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reply < 0) return;
    [[maybe_unused]] ssize_t n = write(reply, text.data(), text.size());
    close(reply);
}

}  // namespace

int main(int argc, char** argv) {
    EnterMockEnvironment(argc, argv);
    if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
        std::fprintf(stderr, "usage: try_station_bed CONTROL SIMULATOR -- STATION COMMAND...\n");
        return 64;
    }
    // Ctrl-C is the station's to hear: the bed goes once the station has ended.
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    int control = open(argv[1], O_RDWR | O_NONBLOCK | O_CLOEXEC);  // never at its end
    if (control < 0) {
        std::perror(argv[1]);
        return 1;
    }
    Bed bed(argv[2]);
    pid_t station = Start(std::vector<std::string>(argv + 4, argv + argc), -1);
    std::string pending;
    for (int status = 0;;) {
        pid_t ended = waitpid(station, &status, WNOHANG);
        if (ended == station) return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        pollfd p{control, POLLIN, 0};
        if (poll(&p, 1, 200) != 1) continue;
        char buffer[512];
        ssize_t n = read(control, buffer, sizeof buffer);
        if (n > 0) pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            Answer(pending.substr(0, end), bed);
            pending.erase(0, end + 1);
        }
    }
}
