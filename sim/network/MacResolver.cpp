#include "MacResolver.h"

#include "PrivateNetwork.h"
#include "ResolvConf.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr auto systemFile = "/etc/resolv.conf";

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString mountNamespace(const char *process)
{
    char target[128] = {};
    const ssize_t n = ::readlink(process, target, sizeof target - 1);
    return n > 0 ? QString::fromLatin1(target, n) : QString();
}

} // namespace

MacResolver::MacResolver(const FakeMac &mac)
    : m_statePath(mac.statePath())
{ }

QString MacResolver::path() const { return ResolvConf::pathFor(m_statePath); }

QString MacResolver::start()
{
    if (m_mounted)
        return {};
    // A bind mount in the namespace of pid 1 would change the machine's own resolver. Where pid 1
    // cannot be looked at (a user namespace), no mount can reach the machine's anyway.
    // In a process namespace of its own, pid 1 is of this namespace: then the mount namespace
    // this process came from counts.
    const QString own = mountNamespace("/proc/self/ns/mnt");
    const QString first = mountNamespace("/proc/1/ns/mnt");
    if (own.isEmpty() || (own == first && !PrivateNetwork::ownsProcesses()) ||
        own == PrivateNetwork::outerMountNamespace())
        return QStringLiteral("not in a private mount namespace, so /etc/resolv.conf is left "
                              "alone");
    // And nothing mounted here may spread back to the machine.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("cannot make the mounts private: ") + errnoText();

    const QByteArray file = QFile::encodeName(path());
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return QStringLiteral("cannot create %1: %2").arg(path(), errnoText());
    ::close(fd);
    if (!ResolvConf::sync(m_statePath)) {
        QFile::remove(path());
        return QStringLiteral("cannot write ") + path();
    }
    if (::mount(file.constData(), systemFile, nullptr, MS_BIND, nullptr) != 0) {
        const QString why = errnoText();
        QFile::remove(path());
        return QStringLiteral("cannot bind-mount %1 over %2: %3")
            .arg(path(), QLatin1String(systemFile), why);
    }
    m_mounted = true;
    return {};
}

void MacResolver::stop()
{
    if (!m_mounted)
        return;
    ::umount2(systemFile, MNT_DETACH);
    QFile::remove(path());
    m_mounted = false;
}
