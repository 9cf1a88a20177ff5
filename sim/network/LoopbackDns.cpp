#include "LoopbackDns.h"

#include "StandInParts.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr auto dnsmasq = "/usr/sbin/dnsmasq";

bool answersOnTcp53(const QString &address)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr) != 1)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    ::close(fd);
    return connected;
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed()
                                          : QString();
}

} // namespace

LoopbackDns::LoopbackDns(QString address, QStringList records)
    : m_address(std::move(address))
    , m_records(std::move(records))
{ }

QString LoopbackDns::logPath() const { return m_dir.path() + QStringLiteral("/queries.log"); }

QString LoopbackDns::start()
{
    if (m_pid > 0)
        return {};
    if (::access(dnsmasq, X_OK) != 0)
        return QStringLiteral("%1 is missing (Debian package dnsmasq-base)")
            .arg(QLatin1String(dnsmasq));
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder for the DNS server's log");
    const QString output = m_dir.path() + QStringLiteral("/dnsmasq.out");

    // Root inside a user namespace has no group "dip" to change to: stay root and keep the group.
    QStringList options{
        QStringLiteral("--keep-in-foreground"), QStringLiteral("--no-resolv"),
        QStringLiteral("--no-hosts"),           QStringLiteral("--conf-file=/dev/null"),
        QStringLiteral("--pid-file="),          QStringLiteral("--listen-address=") + m_address,
        QStringLiteral("--bind-interfaces"),    QStringLiteral("--port=53"),
        QStringLiteral("--user=root"),          QStringLiteral("--group="),
        QStringLiteral("--log-queries"),        QStringLiteral("--log-facility=") + logPath()};
    for (const QString &record : std::as_const(m_records))
        options << QStringLiteral("--") + record;
    std::vector<QByteArray> storage{QByteArray(dnsmasq)};
    for (const QString &option : std::as_const(options))
        storage.push_back(option.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const QByteArray out = QFile::encodeName(output);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, dnsmasq, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        return QStringLiteral("cannot start dnsmasq: %1")
            .arg(QString::fromLocal8Bit(std::strerror(spawned)));
    m_pid = pid;

    for (int i = 0; i < 250; ++i) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return QStringLiteral("dnsmasq on %1 ended at once (status %2): %3")
                .arg(m_address)
                .arg(WEXITSTATUS(status))
                .arg(fileText(output));
        }
        if (answersOnTcp53(m_address))
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return QStringLiteral("dnsmasq did not answer on %1:53 within 5 s: %2")
        .arg(m_address, fileText(output));
}

void LoopbackDns::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    ::kill(m_pid, SIGCONT); // a stopped one would never see the first
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    m_pid = -1;
}

QStringList LoopbackDns::queries() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const StandInPihole::Query &q :
         standin::parseDnsmasqLog(file.readAll(), QDateTime::currentDateTime()))
        names << q.domain;
    return names;
}
