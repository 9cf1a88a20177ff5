/*
 * Starts, watches and ends processes on Linux, and probes IPv4 ports. The kernel can hand a pid to
 * a new process once the old one is gone, so spawn stores the start time from /proc beside it, and
 * exists, alive, stop and reap act on a pid only while both still match. No list of processes is
 * kept here: the caller holds the records and passes them back in. stop only sees a process
 * through to its end, while reap clears the zombies that are children of the caller.
 */
#include "FakeProcesses.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace std::chrono_literals;

namespace FakeProcesses {

namespace {

struct Stat {
    char state = 0;
    // In clock ticks since boot, as the kernel reports it; together with the pid it tells one
    // process from a later one with the same number.
    qint64 startTime = 0;
};

std::optional<Stat> readStat(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    // The command name may hold blanks and parentheses: the fields start after the last ")".
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // For "12 (a b) S 1 ..." the text after ") " begins at "S", so fields[0] is the state, the
    // third field of the line, and fields[19] is the 22nd, the start time. Fewer than 20 pieces
    // would put that index out of range.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    return Stat{fields[0].isEmpty() ? char(0) : fields[0][0], fields[19].toLongLong()};
}

std::optional<sockaddr_in> address4(const QString &address, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1)
        return std::nullopt;
    return a;
}

} // namespace

std::optional<FakeProcess> spawn(const QString &role, const QString &exe, const QStringList &args,
                                 const QString &output, QString *error)
{
    const QByteArray program = QFile::encodeName(exe);
    const QByteArray out = QFile::encodeName(output);
    std::vector<QByteArray> storage{program};
    for (const QString &arg : args)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char *> argv;
    // The pointers go into storage's own buffers, so storage must be complete before this loop and
    // stay unchanged until the spawn call has returned.
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.constData(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // The actions run in the order they were added: descriptor 1 is already the output file here,
    // so stderr shares its open file and both streams append in order.
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    // Nothing else of ours may stay open in it: above all not the state lock.
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int failed =
        ::posix_spawn(&pid, program.constData(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    // posix_spawn returns the error number itself instead of setting errno, hence
    // strerror(failed).
    if (failed != 0) {
        if (error)
            *error = QStringLiteral("cannot start %1: %2")
                         .arg(exe, QString::fromLocal8Bit(std::strerror(failed)));
        return std::nullopt;
    }
    // An ended child stays a zombie until it is waited for, so its entry can be read even if it
    // exits at once. A start time of 0 stands for an entry that could not be read.
    const auto stat = readStat(pid);
    return FakeProcess{role, pid, stat ? stat->startTime : 0};
}

bool exists(const FakeProcess &process)
{
    const auto stat = process.pid > 0 ? readStat(process.pid) : std::nullopt;
    return stat && stat->startTime == process.startTime;
}

bool alive(const FakeProcess &process)
{
    if (process.pid <= 0)
        return false;
    // A zombie keeps its pid and start time, so only the state letter tells it from a running
    // process; 'X' is a dead one.
    const auto stat = readStat(process.pid);
    return stat && stat->startTime == process.startTime && stat->state != 'Z' && stat->state != 'X';
}

void stop(const FakeProcess &process, std::chrono::milliseconds grace)
{
    // Besides saving the wait, this keeps the signal from reaching a stranger that has since been
    // given the pid.
    if (!alive(process))
        return;
    // Polls every 10 ms; true once the process no longer runs, false when the limit has passed
    // first. The process is looked at before the clock, so one that has already ended counts as
    // ended even with a limit of zero.
    auto waitEnd = [&](std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (alive(process)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Our own child (the test's, once adopted) would stay a zombie without this.
            ::waitpid(pid_t(process.pid), nullptr, WNOHANG);
            std::this_thread::sleep_for(10ms);
        }
        return true;
    };
    ::kill(pid_t(process.pid), SIGTERM);
    if (!waitEnd(grace)) {
        ::kill(pid_t(process.pid), SIGKILL);
        waitEnd(5s);
    }
}

bool adoptOrphans() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

QList<FakeProcess> reap(const QList<FakeProcess> &processes)
{
    QList<FakeProcess> left;
    for (const FakeProcess &p : processes) {
        const auto stat = readStat(p.pid);
        if (!stat || stat->startTime != p.startTime)
            continue; // gone, and its pid maybe another's by now
        // waitpid gives the pid back only when it has collected the zombie. For a zombie that is
        // another process's child it returns -1, and the entry stays in the list.
        if (stat->state == 'Z' && ::waitpid(pid_t(p.pid), nullptr, WNOHANG) == p.pid)
            continue;
        left << p;
    }
    return left;
}

bool portFree(const QString &address, int port, bool udp)
{
    const auto a = address4(address, port);
    if (!a)
        return false;
    const int fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // TCP: a connection of the last run in TIME_WAIT must not count, a listener must.
    // UDP: without it, since two sockets that both ask for it could share the port.
    if (!udp) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    // With SO_REUSEADDR set, a TCP bind can succeed beside another socket bound the same way, so
    // listen has to succeed as well. UDP has no listen, and bind alone decides.
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr *>(&*a), sizeof *a) == 0 &&
        (udp || ::listen(fd, 1) == 0);
    ::close(fd);
    return free;
}

bool acceptsTcp(const QString &address, int port)
{
    const auto a = address4(address, port);
    if (!a)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The kernel completes the handshake on behalf of a listening socket, so success means that
    // something listens there, not that the program behind it answers.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&*a), sizeof *a) == 0;
    ::close(fd);
    return connected;
}

} // namespace FakeProcesses
