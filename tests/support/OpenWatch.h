#pragma once

// Counts the openings of files, for tests that prove something was not read.

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/inotify.h>
#include <unistd.h>

// Counts every opening of a file or folder below the watched folders, as the kernel sees it.
class OpenWatch {
public:
    explicit OpenWatch(const QStringList &folders)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString &folder : folders)
            m_watches += ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenWatch() { ::close(m_fd); }
    bool watching() const { return m_fd >= 0 && !m_watches.contains(-1); }
    // Openings since the last call.
    int opened()
    {
        int n = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char *p = buffer; p < buffer + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                n += (event->mask & IN_OPEN) != 0;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return n;
    }

private:
    int m_fd;
    QList<int> m_watches;
};
