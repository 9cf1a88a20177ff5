#include "RealPeers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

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

bool inside() { return qEnvironmentVariable(marker) == QLatin1String("1"); }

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
        ::setenv(marker, "1", 1);
        ::execv(unshare, args.data());
        ::unsetenv(marker);
        failures << QStringLiteral("exec of %1 failed: %2")
                        .arg(QLatin1String(unshare), QString::fromLocal8Bit(std::strerror(errno)));
    }
    return QStringLiteral("no private network namespace for port 53: ") +
        failures.join(QStringLiteral("; "));
}

} // namespace PrivateNetwork

namespace {

bool answersOnTcp53()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

QString LocalDnsServer::start()
{
    const char *dnsmasq = "/usr/sbin/dnsmasq";
    if (::access(dnsmasq, X_OK) != 0)
        return QStringLiteral("%1 is missing (Debian package dnsmasq-base)")
            .arg(QLatin1String(dnsmasq));
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder for the DNS server's log");
    const QByteArray log = QFile::encodeName(m_dir.path() + QStringLiteral("/dnsmasq.log"));

    // Root inside a user namespace has no group "dip" to change to: stay root and keep the group.
    std::vector<const char *> args{dnsmasq,
                                   "--keep-in-foreground",
                                   "--no-resolv",
                                   "--no-hosts",
                                   "--conf-file=/dev/null",
                                   "--pid-file=",
                                   "--listen-address=127.0.0.1",
                                   "--bind-interfaces",
                                   "--port=53",
                                   "--user=root",
                                   "--group=",
                                   "--address=/doubleclick.net/0.0.0.0",
                                   "--address=/blocked-nx.test/",
                                   "--cname=alias.example.com,www.example.com",
                                   "--host-record=www.example.com,93.184.215.14",
                                   "--host-record=example.com,93.184.215.14",
                                   "--log-facility=-",
                                   nullptr};

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, dnsmasq, &files, nullptr, const_cast<char **>(args.data()), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        return QStringLiteral("cannot start dnsmasq: %1")
            .arg(QString::fromLocal8Bit(std::strerror(spawned)));
    m_pid = pid;

    auto logText = [&] {
        QFile file(QFile::decodeName(log));
        file.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(file.readAll()).trimmed();
    };
    for (int i = 0; i < 250; ++i) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return QStringLiteral("dnsmasq ended at once (status %1): %2")
                .arg(WEXITSTATUS(status))
                .arg(logText());
        }
        if (answersOnTcp53())
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return QStringLiteral("dnsmasq did not answer on 127.0.0.1:53 within 5 s: ") + logText();
}

void LocalDnsServer::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    m_pid = -1;
}

void linkRealTool(const FakeRoot &fake, const QString &macPath, const QString &target)
{
    const QString link = fake.path(macPath);
    QDir().mkpath(QFileInfo(link).absolutePath());
    QFile::remove(link);
    QVERIFY2(QFile::link(target, link), qPrintable(link + QStringLiteral(" -> ") + target));
}
