#include "ResolvConf.h"

#include "OutsideWorld.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ResolvConf {

namespace {

bool writeAll(int fd, const QByteArray &text)
{
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.constData() + done, size_t(text.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The time of the last change: macOS keeps it under another name.
timespec modified(const struct stat &s)
{
#ifdef __APPLE__
    return s.st_mtimespec;
#else
    return s.st_mtim;
#endif
}

bool later(const timespec &a, const timespec &b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

} // namespace

QString pathFor(const QString &statePath)
{
    return QFileInfo(statePath).absolutePath() + QStringLiteral("/resolv.conf");
}

QByteArray render(const FakeMacState &state)
{
    QByteArray text = "# The simulated Mac's resolver, rewritten at every change of its network "
                      "settings.\n";
    QStringList servers;
    for (const QString &server : state.resolverServers()) {
        if (const auto to = OutsideWorld::reachable(server))
            servers << *to;
    }
    if (servers.isEmpty())
        servers << OutsideWorld::nowhere();
    for (const QString &server : servers)
        text += "nameserver " + server.toLatin1() + '\n';
    return text;
}

bool sync(const QString &statePath)
{
    const QByteArray path = QFile::encodeName(pathFor(statePath));
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    // Writers one at a time, each rendering the state as it is by then: the last one to run has
    // the last state, whichever save came first.
    ::flock(fd, LOCK_EX);
    struct stat before { };
    ::fstat(fd, &before);
    const QByteArray text = render(FakeMacState::load(statePath));
    // Never empty at any moment, not even between two calls: an empty file means 127.0.0.1.
    bool ok = writeAll(fd, text) && ::ftruncate(fd, off_t(text.size())) == 0;
    // The C library reloads the file when its size, inode, mtime or ctime changed; two versions of
    // one size written within a clock tick could share all four, so the mtime is moved on by hand.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (!later(now, modified(before))) {
        now = modified(before);
        if (++now.tv_nsec == 1000000000) {
            now.tv_nsec = 0;
            ++now.tv_sec;
        }
    }
    const timespec times[2] = {now, now};
    ok = ::futimens(fd, times) == 0 && ok;
    ::close(fd);
    return ok;
}

} // namespace ResolvConf
