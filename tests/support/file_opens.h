// How often a file is opened, by any process, from the system's own events (inotify): a
// test that a program reads a file once, not again after its check.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

class FileOpens {
  public:
    explicit FileOpens(const std::string& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watching(m_fd >= 0 && inotify_add_watch(m_fd, path.c_str(), kEvents) >= 0) {}
    ~FileOpens() {
        if (m_fd >= 0) close(m_fd);
    }
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    bool Watching() const { return m_watching; }
    // The opens since the watch began; -1 when the events overflowed.
    int Count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                if (event->mask & IN_Q_OVERFLOW) m_opens = -1;
                if ((event->mask & IN_OPEN) && m_opens >= 0) ++m_opens;
                at += sizeof(inotify_event) + event->len;
            }
        return m_opens;
    }

  private:
    // Its closes too: the kernel merges an event into the same one unread before it, and
    // an open between two closes is never merged.
    static constexpr uint32_t kEvents = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
    int m_fd;
    bool m_watching;
    int m_opens = 0;
};
