#include "PrivateNetwork.h"

#include <QByteArray>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <csignal>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PrivateNetwork {

namespace {

constexpr auto marker = "HARBORLY_PRIVATE_NET";
constexpr auto outerMounts = "HARBORLY_OUTER_MOUNT_NS";
constexpr auto pidsMarker = "HARBORLY_PRIVATE_PIDS";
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

pid_t waitedFor = -1;

void forward(int signal)
{
    if (waitedFor > 0)
        ::kill(waitedFor, signal);
}

// Hands `child` the signals that end a program, waits for it (and, as the first process of a
// namespace, for every orphan handed over meanwhile), and ends as it ended.
[[noreturn]] void waitAndEndAs(pid_t child, bool reapOthers)
{
    waitedFor = child;
    struct sigaction action { };
    action.sa_handler = forward;
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        ::sigaction(signal, &action, nullptr);
    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(reapOthers ? -1 : child, &status, 0);
        if (done == child || (done < 0 && errno != EINTR))
            break;
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// After `unshare --pid`, the next child of this process is the first of the new process
// namespace, with a /proc of its own: it only starts the program again as its own child, and
// reaps. The first process of a namespace cannot be ended by a signal of its own (not even
// abort()), so the program is the second. When the first ends, everything left in the namespace
// ends too. Returns in the program only.
QString becomeSecondProcess()
{
    const pid_t first = ::fork();
    if (first < 0)
        return QStringLiteral("cannot start the first process of the namespace: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (first > 0)
        waitAndEndAs(first, false);
    // Told to end when the waiting process goes, however it goes. (Its pid is not seen from in
    // here: getppid() says 0.)
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return QStringLiteral("cannot mount a /proc of the namespace's own: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    const pid_t program = ::fork();
    if (program < 0)
        return QStringLiteral("cannot start the program in the namespace: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (program > 0)
        waitAndEndAs(program, true);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::setenv(marker, std::to_string(::getpid()).c_str(), 1);
    ::setenv(pidsMarker, std::to_string(::getpid()).c_str(), 1);
    return loopbackUp();
}

} // namespace

// unshare execs in place, so the pid stays (or, in a process namespace of its own, is 2): a child
// that inherits the marker is not taken for the process that made the namespace, and makes one
// of its own.
bool inside() { return qEnvironmentVariable(marker) == QString::number(::getpid()); }

bool ownsProcesses() { return qEnvironmentVariable(pidsMarker) == QString::number(::getpid()); }

QString outerMountNamespace() { return inside() ? qEnvironmentVariable(outerMounts) : QString(); }

QString enter(int argc, char **argv, Processes processes)
{
    if (inside())
        return processes == Processes::own && !ownsProcesses() ? becomeSecondProcess()
                                                               : loopbackUp();
    if (::access(unshare, X_OK) != 0)
        return QStringLiteral(
                   "%1 is missing, so no private network namespace (port 53) can be made")
            .arg(QLatin1String(unshare));

    // scripts/check-namespaces tries the same before anything is built: keep the two in step.
    std::vector<std::vector<const char *>> variants;
    if (::geteuid() == 0)
        variants.push_back({"--net", "--mount"});
    variants.push_back({"--user", "--map-root-user", "--net", "--mount"});
    if (processes == Processes::own) {
        // A child of this process becomes the first of the namespace: when it ends, every
        // process left in there ends too.
        for (auto &flags : variants)
            flags.push_back("--pid");
    }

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
        char mounts[128] = {};
        if (::readlink("/proc/self/ns/mnt", mounts, sizeof mounts - 1) > 0)
            ::setenv(outerMounts, mounts, 1);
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
