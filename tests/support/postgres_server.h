// A PostgreSQL server of the test's own: a cluster made by initdb in a temporary folder,
// listening on a Unix socket there only, run as the `postgres` user when the test runs as
// root (the server refuses root). Stopped, started again and killed as a test needs.
#pragma once

#include <glob.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

class PostgresServer {
  public:
    // The superuser `postgres` with `password`; logins by password only (scram-sha-256).
    explicit PostgresServer(const std::string& password) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "veldrane-pg-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        m_folder = pattern;
        chmod(m_folder.c_str(), 0755);  // the server's user reaches its socket here
        std::string data = m_folder + "/data", pwfile = m_folder + "/pw";
        m_socketFolder = m_folder + "/socket";
        std::filesystem::create_directory(data);
        std::filesystem::create_directory(m_socketFolder);
        GiveToServerUser(m_socketFolder);
        std::ofstream(pwfile) << password << "\n";
        GiveToServerUser(data);
        GiveToServerUser(pwfile);
        int status = Run({Binary("initdb"), "-D", data, "-U", "postgres", "--pwfile=" + pwfile,
                          "--auth=scram-sha-256", "-E", "UTF8", "--no-sync", "--no-instructions"});
        if (status != 0) throw std::runtime_error("initdb failed: " + Log());
        Start();
    }
    ~PostgresServer() {
        Kill();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Starts the server and waits until it takes connections.
    void Start() {
        m_pid = Spawn({Binary("postgres"), "-D", m_folder + "/data", "-k", m_socketFolder, "-c",
                       "listen_addresses=", "-c", "fsync=off", "-c", "log_connections=on", "-c",
                       "log_disconnections=on", "-c", "log_min_duration_statement=0", "-c",
                       "log_lock_waits=on", "-c", "deadlock_timeout=200ms"});
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (PQping(ConnInfo("postgres").c_str()) != PQPING_OK) {
            int status = 0;
            if (std::chrono::steady_clock::now() > deadline ||
                waitpid(m_pid, &status, WNOHANG) != 0) {
                m_pid = -1;
                throw std::runtime_error("postgres did not start: " + Log());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // A fast shutdown, as an administrator stops it.
    void Stop() { EndWith(SIGINT); }
    // The server and every process of it, at once.
    void Kill() { EndWith(SIGKILL); }

    std::string ConnInfo(const std::string& database) const {
        return "host=" + m_socketFolder + " dbname=" + database + " user=postgres";
    }
    std::string SocketFolder() const { return m_socketFolder; }
    std::string Log() const { return TempDir::Read(m_folder + "/server.log"); }

  private:
    static std::string Binary(const std::string& name) {
        glob_t found{};
        std::string pattern = "/usr/lib/postgresql/*/bin/" + name;
        std::string path = glob(pattern.c_str(), 0, nullptr, &found) == 0
                               ? found.gl_pathv[found.gl_pathc - 1]
                               : name;
        globfree(&found);
        return path;
    }
    static void GiveToServerUser(const std::string& path) {
        if (geteuid() != 0) return;
        if (passwd* user = getpwnam("postgres")) chown(path.c_str(), user->pw_uid, user->pw_gid);
    }
    // In a session of its own, without the test's preload, as `postgres` when we are root.
    pid_t Spawn(std::vector<std::string> argv) {
        if (geteuid() == 0)
            argv.insert(argv.begin(),
                        {SETPRIV_PATH, "--reuid=postgres", "--regid=postgres", "--clear-groups"});
        std::string log = m_folder + "/server.log";
        pid_t pid = fork();
        if (pid != 0) return pid;
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        unsetenv("LD_PRELOAD");
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int Run(const std::vector<std::string>& argv) {
        pid_t pid = Spawn(argv);
        return child_process_detail::WaitBounded(pid, std::chrono::seconds(60));
    }
    void EndWith(int signal) {
        if (m_pid <= 0) return;
        kill(signal == SIGKILL ? -m_pid : m_pid, signal);
        child_process_detail::WaitBounded(m_pid, std::chrono::seconds(20));
        // Its backends end as they find the server gone; the next start needs them gone.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (kill(-m_pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_pid = -1;
    }

    std::string m_folder, m_socketFolder;
    pid_t m_pid = -1;
};

// One query on its own connection (the test's, not the station's): its rows, each value
// as text; throws with the server's message when it fails.
inline std::vector<std::vector<std::string>> Query(const std::string& conninfo,
                                                   const std::string& sql) {
    PGconn* connection = PQconnectdb(conninfo.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    ExecStatusType status = PQresultStatus(result);
    std::vector<std::vector<std::string>> rows;
    std::string error = PQerrorMessage(connection);
    for (int r = 0; status == PGRES_TUPLES_OK && r < PQntuples(result); ++r) {
        rows.emplace_back();
        for (int c = 0; c < PQnfields(result); ++c) rows.back().push_back(PQgetvalue(result, r, c));
    }
    PQclear(result);
    PQfinish(connection);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw std::runtime_error(sql + ": " + error);
    return rows;
}
