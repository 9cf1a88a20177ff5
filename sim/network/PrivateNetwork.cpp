#include "PrivateNetwork.h"

#include <QByteArray>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PrivateNetwork {

namespace {

constexpr auto marker = "HARBORLY_PRIVATE_NET";
constexpr auto unshare = "/usr/bin/unshare";

QString loopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QStringLiteral("no socket for the loopback: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    QString error;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        error = QStringLiteral("cannot read the loopback's flags: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
    } else {
        request.ifr_flags |= IFF_UP;
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            error = QStringLiteral("cannot bring the loopback up: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::close(fd);
    return error;
}

// Runs `unshare <flags> true`; empty when that worked, else what it said.
QString tryUnshare(const std::vector<const char *> &flags)
{
    std::string command = unshare;
    for (const char *flag : flags)
        command += std::string(" ") + flag;
    command += " /bin/true 2>&1";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return QStringLiteral("cannot run %1").arg(QString::fromStdString(command));
    QByteArray said;
    char buffer[256];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        said.append(buffer, qsizetype(n));
    const int status = ::pclose(pipe);
    if (status == 0)
        return {};
    return QStringLiteral("'%1' failed: %2")
        .arg(QString::fromStdString(command), QString::fromLocal8Bit(said).trimmed());
}

} // namespace

// unshare execs in place, so the pid stays: a child that inherits the marker is not taken for
// the process that made the namespace, and makes one of its own.
bool inside() { return qEnvironmentVariable(marker) == QString::number(::getpid()); }

QString enter(int argc, char **argv)
{
    if (inside())
        return loopbackUp();
    if (::access(unshare, X_OK) != 0)
        return QStringLiteral(
                   "%1 is missing, so no private network namespace (port 53) can be made")
            .arg(QLatin1String(unshare));

    std::vector<std::vector<const char *>> variants;
    if (::geteuid() == 0)
        variants.push_back({"--net", "--mount"});
    variants.push_back({"--user", "--map-root-user", "--net", "--mount"});

    QStringList failures;
    for (const auto &flags : variants) {
        const QString failure = tryUnshare(flags);
        if (!failure.isEmpty()) {
            failures << failure;
            continue;
        }
        char self[4096];
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0)
            return QStringLiteral(
                "cannot find this program to run it again in a private namespace");
        self[length] = 0;
        std::vector<char *> args{const_cast<char *>(unshare)};
        for (const char *flag : flags)
            args.push_back(const_cast<char *>(flag));
        args.push_back(const_cast<char *>("--"));
        args.push_back(self);
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::setenv(marker, std::to_string(::getpid()).c_str(), 1);
        ::execv(unshare, args.data());
        ::unsetenv(marker);
        failures << QStringLiteral("exec of %1 failed: %2")
                        .arg(QLatin1String(unshare), QString::fromLocal8Bit(std::strerror(errno)));
    }
    return QStringLiteral("no private network namespace for port 53: ") +
        failures.join(QStringLiteral("; "));
}

} // namespace PrivateNetwork
